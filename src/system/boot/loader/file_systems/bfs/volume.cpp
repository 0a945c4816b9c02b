// A BFS volume: opening the partition, the superblock and block-run checks.

#include "volume.h"

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/platform.h>

#include "directory.h"

namespace BFS {


// Mounts a partition in the constructor and then answers questions about its geometry. _Mount
// opens the device, reads and checks the superblock, sets up the block cache and last creates the
// root directory, each step relying on the ones before. A failure stops it there, and since the
// constructor returns no status, callers must ask InitCheck before using the volume. The block
// checks further down rest on superblock values that passed IsValidSuperBlock.
Volume::Volume(boot::Partition* partition)
	:
	fDevice(-1),
	fRootNode(NULL)
{
	memset(&fSuperBlock, 0, sizeof(fSuperBlock));
	_Mount(partition);
}


Volume::~Volume()
{
	if (fRootNode != NULL)
		fRootNode->Release();
	if (fDevice >= 0)
		close(fDevice);
}


void
Volume::_Mount(boot::Partition* partition)
{
	fDevice = open_device_handle(partition, O_RDONLY);
	if (fDevice < 0) {
		dprintf("NT BFS Volume(%p): could not open partition\n", partition);
		return;
	}

	// A short read leaves the rest zeroed, which no check accepts.
	if (read_pos(fDevice, kSuperBlockOffset, &fSuperBlock, sizeof(fSuperBlock))
			< 0) {
		dprintf("NT BFS Volume(%p): could not read superblock\n", partition);
		return;
	}
	if (!IsValidSuperBlock()) {
		dprintf("NT BFS Volume(%p): superblock is not valid\n", partition);
		return;
	}
	char name[sizeof(fSuperBlock.name) + 1];
	memcpy(name, fSuperBlock.name, sizeof(fSuperBlock.name));
	name[sizeof(fSuperBlock.name)] = '\0';
	dprintf("NT BFS Volume(%p): valid superblock (%s)\n", partition, name);
	// Needs the checked shift and block count, and comes before the root directory, whose inode is
	// read through this cache.
	fBlockCache.SetTo(fDevice, BlockShift(), fSuperBlock.num_blocks,
		boot::BlockCache::DefaultCapacity(BlockShift()));

	fRootNode = new(std::nothrow) Directory(*this, fSuperBlock.root_dir);
	if (fRootNode == NULL) {
		dprintf("NT BFS Volume(%p): no memory for root node\n", partition);
		return;
	}
	if (fRootNode->InitCheck() != STATUS_OK) {
		dprintf("NT BFS Volume(%p): init check for root node failed\n",
			partition);
		fRootNode->Release();
		// Leaving fRootNode NULL is what makes InitCheck fail; the device stays open until the
		// destructor.
		fRootNode = NULL;
	}
}


status_code
Volume::InitCheck() const
{
	return fDevice >= 0 && fRootNode != NULL ? STATUS_OK : STATUS_ERROR;
}


// Besides the format's own rules, the shifts must be small enough to be
// computed and every byte of the volume must have a 64-bit position.
bool
Volume::IsValidSuperBlock() const
{
	const bfs_super_block& superBlock = fSuperBlock;
	if (superBlock.magic1 != kSuperBlockMagic1
		|| superBlock.magic2 != kSuperBlockMagic2
		|| superBlock.magic3 != kSuperBlockMagic3
		|| (int32)superBlock.block_size != superBlock.inode_size
		|| superBlock.fs_byte_order != kLittleEndianByteOrder
		|| superBlock.block_shift >= 32
		|| ((uint32)1 << superBlock.block_shift) != superBlock.block_size
		|| superBlock.block_size < kMinBlockSize
		|| superBlock.block_size > kMaxBlockSize
		|| superBlock.num_ags <= 0 || superBlock.ag_shift <= 0
		|| superBlock.ag_shift > 62 || superBlock.blocks_per_ag <= 0
		|| superBlock.num_blocks <= 9
		|| superBlock.num_blocks > (INT64_MAX >> superBlock.block_shift)) {
		return false;
	}

	// the groups of 2^ag_shift blocks that cover the volume, exactly
	int64 groups = superBlock.num_blocks >> superBlock.ag_shift;
	// A partly filled last group counts as well: 20000 blocks with ag_shift 13 make 2 full groups
	// of 8192 and a rest of 3616, so num_ags must be 3.
	if ((superBlock.num_blocks & (AllocationGroupSize() - 1)) != 0)
		groups++;
	return groups == superBlock.num_ags;
}


status_code
Volume::ValidateBlockRun(block_run run) const
{
	// The end of the run is computed in 64 bits so that it cannot wrap; in groups of 8192 blocks,
	// start 8190 with length 2 fits and with length 3 does not.
	int64 groupSize = AllocationGroupSize();
	if (run.allocation_group < 0 || run.allocation_group > fSuperBlock.num_ags
		|| run.length == 0 || run.start > groupSize
		|| (int64)run.start + run.length > groupSize) {
		dprintf("bfs: invalid run(%d,%d,%d)\n", (int)run.allocation_group,
			(int)run.start, (int)run.length);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


bool
Volume::IsValidBlockRange(int64 block, int64 count) const
{
	// Subtracting avoids the overflow that block + count could have; of 1000 blocks, block 998
	// with count 2 passes and with count 3 fails.
	return block >= 0 && count >= 0 && block < fSuperBlock.num_blocks
		&& count <= fSuperBlock.num_blocks - block;
}

}	// namespace BFS
