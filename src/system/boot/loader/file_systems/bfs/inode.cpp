// The check that a block holds an inode in use.

#include "bfs.h"

#include <sys/stat.h>

#include <boot/platform.h>

#include "volume.h"

namespace BFS {


// A short link keeps its text where the size would be; any other stream is
// no larger than the volume (nothing is sparse), and never negative.
static bool
has_possible_size(const bfs_inode& inode, const Volume& volume)
{
	if ((inode.mode & S_IFMT) == S_IFLNK
		&& (inode.flags & kInodeLongSymlink) == 0) {
		return true;
	}
	int64 size = inode.data.size;
	if (size < 0)
		return false;
	int64 blocks = (size >> volume.BlockShift())
		+ ((size & (volume.BlockSize() - 1)) != 0 ? 1 : 0);
	return blocks <= volume.SuperBlock().num_blocks;
}


status_code
bfs_inode::InitCheck(Volume* volume) const
{
	if ((flags & kInodeNotReady) != 0)
		return STATUS_BUSY;

	if (magic1 != kInodeMagic1 || (flags & kInodeInUse) == 0
		|| inode_num.length != 1 || inode_size != volume->InodeSize()) {
		return STATUS_BAD_DATA;
	}

	int32 groups = volume->AllocationGroups();
	int64 groupSize = volume->AllocationGroupSize();
	if (parent.allocation_group < 0 || parent.allocation_group > groups
		|| parent.start > groupSize || parent.length != 1) {
		return STATUS_BAD_DATA;
	}
	// the attribute directory may be missing: its length is not checked
	if (attributes.allocation_group < 0 || attributes.allocation_group > groups
		|| attributes.start > groupSize) {
		return STATUS_BAD_DATA;
	}
	if (!has_possible_size(*this, *volume)) {
		dprintf("bfs: inode %lld has an impossible size %lld\n",
			(long long)volume->ToBlock(inode_num), (long long)data.size);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}

}	// namespace BFS
