#ifndef MKBFS_BLOCK_ALLOCATOR_H
#define MKBFS_BLOCK_ALLOCATOR_H

// Hands out the blocks of the volume being built, front to back. A run never
// crosses an allocation group, because a block_run addresses its blocks
// within one group; a run that would cross starts at the next group instead.

#include <cstdint>
#include <vector>

#include "bfs_format.h"

// The volume block number of a run's first block.
int64_t block_run_first_block(const BFS::block_run& run, uint32_t agShift);

class BlockAllocator {
public:
	// Blocks before firstFree are already taken (the superblock's block).
	BlockAllocator(uint32_t agShift, int64_t firstFree);

	// Contiguous blocks in one group; 1 <= length <= MaxRunLength().
	BFS::block_run Allocate(uint32_t length);
	// `blocks` blocks in as few runs as the group size and the 16-bit run
	// length allow, in ascending order.
	std::vector<BFS::block_run> AllocateExtents(int64_t blocks);

	uint32_t MaxRunLength() const;
	// Blocks from the start of the volume up to the last one handed out.
	int64_t UsedBlocks() const { return fNextFree; }

	int64_t BlockNumber(const BFS::block_run& run) const;

private:
	uint32_t fAGShift;
	int64_t fNextFree;
};

#endif
