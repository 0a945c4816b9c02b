// Front-to-back block allocation in runs that stay inside their group.

#include "block_allocator.h"

#include <algorithm>
#include <cassert>

// a block_run's length is 16 bits
static const uint32_t kMaxLengthField = 0xffff;


BlockAllocator::BlockAllocator(uint32_t agShift, int64_t firstFree)
	:
	fAGShift(agShift),
	fNextFree(firstFree)
{
}


uint32_t
BlockAllocator::MaxRunLength() const
{
	// A shift of 13 allows 8192 blocks. A shift of 16 makes groups of 65536, one more than the
	// length field holds, so the limit is 65535.
	return std::min<uint32_t>(kMaxLengthField, 1u << fAGShift);
}


BFS::block_run
BlockAllocator::Allocate(uint32_t length)
{
	assert(length >= 1 && length <= MaxRunLength());
	int64_t groupSize = int64_t(1) << fAGShift;
	int64_t offsetInGroup = fNextFree & (groupSize - 1);
	// With a shift of 13 and fNextFree at 8190, a run of 4 would end past 8192, so it starts at
	// group 1, block 0. The two skipped blocks are never handed out but still count in UsedBlocks.
	if (offsetInGroup + length > groupSize)
		fNextFree += groupSize - offsetInGroup;

	BFS::block_run run;
	run.allocation_group = int32_t(fNextFree >> fAGShift);
	run.start = uint16_t(fNextFree & (groupSize - 1));
	run.length = uint16_t(length);
	fNextFree += length;
	return run;
}


std::vector<BFS::block_run>
BlockAllocator::AllocateExtents(int64_t blocks)
{
	std::vector<BFS::block_run> runs;
	int64_t groupSize = int64_t(1) << fAGShift;
	while (blocks > 0) {
		// Each run is cut to what is left in the group, so Allocate never skips blocks here. From
		// 8190 with a shift of 13, 10000 blocks become runs of 2, 8192 and 1806.
		int64_t leftInGroup = groupSize - (fNextFree & (groupSize - 1));
		int64_t length = std::min<int64_t>({blocks, leftInGroup,
			MaxRunLength()});
		runs.push_back(Allocate(uint32_t(length)));
		blocks -= length;
	}
	return runs;
}


int64_t
BlockAllocator::BlockNumber(const BFS::block_run& run) const
{
	return block_run_first_block(run, fAGShift);
}


int64_t
block_run_first_block(const BFS::block_run& run, uint32_t agShift)
{
	// The OR acts as an addition because start is below the group size: group 2, start 5 and shift
	// 13 give 16389.
	return (int64_t(run.allocation_group) << agShift) | run.start;
}
