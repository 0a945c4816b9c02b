// Node names, kept in the small-data area of each inode.

#include "stream.h"

#include "bounded_text.h"
#include "volume.h"

namespace BFS {

static const size_t kSmallDataStart = sizeof(bfs_inode);


status_code
Stream::GetNextSmallData(const uint8* inode, const small_data** _item) const
{
	size_t inodeSize = fVolume->InodeSize();
	size_t offset = kSmallDataStart;
	// A null item starts the walk right behind the inode structure; otherwise the next item begins
	// where the previous one ends.
	if (*_item != NULL)
		offset = (const uint8*)*_item - inode + (*_item)->Size();
	// The header has to fit before its sizes can be read.
	if (offset > inodeSize - kSmallDataHeaderSize)
		return STATUS_NO_SUCH_ENTRY;

	const small_data* item = (const small_data*)(inode + offset);
	// An empty name ends the list, as does an item reaching beyond the inode.
	if (item->NameSize() == 0 || item->Size() > inodeSize - offset)
		return STATUS_NO_SUCH_ENTRY;
	*_item = item;
	return STATUS_OK;
}


status_code
Stream::GetName(char* buffer, size_t bufferSize) const
{
	// The items point into this window's buffer, so it must outlive the walk.
	boot::CachedBlock cached = fVolume->BlockBuffer();
	const uint8* inode = cached.SetTo(BlockNumber());
	if (inode == NULL)
		return STATUS_IO_ERROR;

	const small_data* item = NULL;
	while (GetNextSmallData(inode, &item) == STATUS_OK) {
		if (item->NameSize() == 1 && item->Name()[0] == kNameSmallDataName) {
			copy_bounded_text(buffer, bufferSize,
				(const char*)item->NameData(), item->DataSize());
			return STATUS_OK;
		}
	}
	return STATUS_ERROR;
}

}	// namespace BFS
