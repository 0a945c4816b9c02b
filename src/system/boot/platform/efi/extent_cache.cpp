// The recently read extents of one disk; the least recently used one makes
// room for the next.

#include "extent_cache.h"

#include <stdlib.h>
#include <string.h>

// the firmware may want the buffers aligned; a page satisfies the media
// seen in practice, and a read the firmware refuses is done uncached
static const size_t kExtentAlignment = 4096;


ExtentCache::ExtentCache()
	:
	fAllocation(NULL),
	fBuffers(NULL),
	fUseCounter(0),
	fMediaId(0)
{
	Forget();
}


ExtentCache::~ExtentCache()
{
	free(fAllocation);
}


bool
ExtentCache::Read(ExtentSource& source, uint64 diskSize, uint64 offset,
	void* buffer, size_t size)
{
	uint8* target = (uint8*)buffer;
	while (size > 0) {
		const uint8* extent = _Extent(source, diskSize, offset / kExtentSize);
		if (extent == NULL)
			return false;
		size_t position = offset % kExtentSize;
		size_t bytes = min_c(kExtentSize - position, size);
		memcpy(target, extent + position, bytes);
		target += bytes;
		offset += bytes;
		size -= bytes;
	}
	return true;
}


void
ExtentCache::Forget()
{
	for (int32 i = 0; i < kExtentCount; i++)
		fExtents[i].lastUse = 0;
}


void
ExtentCache::ForgetOnChange(uint32 mediaId)
{
	if (mediaId == fMediaId)
		return;
	Forget();
	fMediaId = mediaId;
}


// The extent of the number, read on a miss into the least recently used
// place; the disk's last extent ends with the disk, and one read while the
// disk had another size is not that extent any more. Null when it cannot
// be read.
const uint8*
ExtentCache::_Extent(ExtentSource& source, uint64 diskSize, uint64 number)
{
	uint64 start = number * kExtentSize;
	size_t size = min_c((uint64)kExtentSize, diskSize - start);
	int32 victim = 0;
	for (int32 i = 0; i < kExtentCount; i++) {
		Extent& extent = fExtents[i];
		if (extent.lastUse != 0 && extent.number == number
			&& extent.size == size) {
			extent.lastUse = ++fUseCounter;
			return fBuffers + i * kExtentSize;
		}
		if (extent.lastUse < fExtents[victim].lastUse)
			victim = i;
	}
	if (fBuffers == NULL && !_Allocate())
		return NULL;

	uint8* buffer = fBuffers + victim * kExtentSize;
	fExtents[victim].lastUse = 0;
	if (!source.ReadExtent(start, size, buffer))
		return NULL;
	fExtents[victim].number = number;
	fExtents[victim].size = size;
	fExtents[victim].lastUse = ++fUseCounter;
	return buffer;
}


bool
ExtentCache::_Allocate()
{
	fAllocation = (uint8*)malloc(kExtentCount * kExtentSize
		+ kExtentAlignment - 1);
	if (fAllocation == NULL)
		return false;
	fBuffers = (uint8*)ROUNDUP((addr_t)fAllocation, kExtentAlignment);
	return true;
}
