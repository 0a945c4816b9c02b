// The check that a block holds an inode in use.

#include "bfs.h"

#include "volume.h"

namespace BFS {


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
	return STATUS_OK;
}

}	// namespace BFS
