#ifndef KELVO_BFS_VOLUME_H
#define KELVO_BFS_VOLUME_H

// One opened BFS partition: its superblock and its root directory.

#include <boot/cached_block.h>

#include "bfs.h"

namespace boot {
	class Partition;
}

namespace BFS {

class Directory;

class Volume {
public:
	Volume(boot::Partition* partition);
	// Closes the partition and releases the root directory while the volume
	// still holds it; a mounted volume, whose root was handed out, is never
	// destroyed.
	~Volume();

	status_code InitCheck() const;
	bool IsValidSuperBlock() const;
	status_code ValidateBlockRun(block_run run) const;

	// Whether count blocks from block on lie on the volume.
	bool IsValidBlockRange(int64 block, int64 count) const;

	int Device() const { return fDevice; }
	// A handle on the volume's block cache, which refuses blocks off the
	// volume.
	boot::CachedBlock BlockBuffer() const
		{ return boot::CachedBlock(fBlockCache); }
	const bfs_super_block& SuperBlock() const { return fSuperBlock; }
	uint32 BlockSize() const { return fSuperBlock.block_size; }
	uint32 BlockShift() const { return fSuperBlock.block_shift; }
	int32 InodeSize() const { return fSuperBlock.inode_size; }
	int32 AllocationGroups() const { return fSuperBlock.num_ags; }
	int64 AllocationGroupSize() const
		{ return (int64)1 << fSuperBlock.ag_shift; }
	block_run RootRun() const { return fSuperBlock.root_dir; }
	Directory* RootNode() const { return fRootNode; }

	// The volume block number of a run's first block. A run of a negative
	// group gives a number off the volume.
	int64 ToBlock(block_run run) const
	{
		return (int64)(((uint64)(uint32)run.allocation_group
			<< fSuperBlock.ag_shift) | run.start);
	}
	off_t ToOffset(int64 block) const
		{ return (off_t)((uint64)block << fSuperBlock.block_shift); }

private:
	void _Mount(boot::Partition* partition);

	int fDevice;
	bfs_super_block fSuperBlock;
	// the metadata blocks used last: block maps, tree nodes and inodes
	mutable boot::BlockCache fBlockCache;
	Directory* fRootNode;
};

}	// namespace BFS

#endif
