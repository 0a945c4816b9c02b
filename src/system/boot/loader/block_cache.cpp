// The block cache of a volume: a bounded list of blocks in the order of
// their last use, written through to the device.

#include <boot/block_cache.h>

#include <errno.h>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace boot {

BlockCache::BlockCache()
	:
	fDevice(-1),
	fBlockShift(0),
	fBlockCount(0),
	fCapacity(0),
	fCount(0)
{
}


BlockCache::~BlockCache()
{
	while (Entry* entry = fEntries.Head()) {
		fEntries.Remove(entry);
		free(entry);
	}
}


void
BlockCache::SetTo(int device, uint32 blockShift, int64 blockCount,
	int32 capacity)
{
	fDevice = device;
	fBlockShift = blockShift;
	fBlockCount = blockCount;
	fCapacity = capacity > 0 ? capacity : 1;
}


int32
BlockCache::DefaultCapacity(uint32 blockShift)
{
	int32 blocks = (int32)(kBlockCacheBytes >> blockShift);
	return blocks > kMinBlockCacheBlocks ? blocks : kMinBlockCacheBlocks;
}


status_code
BlockCache::WriteBlocks(int64 block, const void* data, int64 count)
{
	if (!_IsValidRange(block, count))
		return STATUS_BAD_DATA;

	status_code status = _WriteToDevice(block, data,
		(size_t)count << fBlockShift);
	for (Entry* entry = fEntries.Head(); entry != NULL;) {
		Entry* next = fEntries.GetNext(entry);
		if (entry->block >= block && entry->block - block < count) {
			if (status == STATUS_OK) {
				memcpy(entry->Data(), (const uint8*)data
					+ ((size_t)(entry->block - block) << fBlockShift),
					BlockSize());
			} else
				_Forget(entry);
		}
		entry = next;
	}
	return status;
}


BlockCache::Entry*
BlockCache::_Acquire(int64 block, int64 ahead, status_code& status)
{
	if (!_IsValidRange(block, 1)) {
		status = STATUS_BAD_DATA;
		return NULL;
	}

	Entry* entry = _Find(block);
	if (entry == NULL) {
		int64 count = 1 + _ReadAheadCount(block, ahead);
		if (count > 1)
			entry = _ReadRun(block, count);
		if (entry == NULL)
			entry = _Read(block, status);
		if (entry == NULL)
			return NULL;
	}
	entry->holders++;
	_Touch(entry);
	status = STATUS_OK;
	return entry;
}


BlockCache::Entry*
BlockCache::_Read(int64 block, status_code& status)
{
	Entry* entry = _FreeEntry();
	if (entry == NULL) {
		status = STATUS_NO_MEMORY;
		return NULL;
	}
	ssize_t bytesRead = read_pos(fDevice, block << fBlockShift, entry->Data(),
		BlockSize());
	if (bytesRead != (ssize_t)BlockSize()) {
		status = bytesRead < 0 ? errno : STATUS_ERROR;
		_Trim();
		return NULL;
	}
	entry->block = block;
	return entry;
}


// A quarter of the capacity at most, so that reading ahead never pushes out
// much of what the cache keeps. A block the cache keeps is not read again:
// a handle may have changed its bytes and not written them back yet, and
// one block has one copy.
int64
BlockCache::_ReadAheadCount(int64 block, int64 ahead) const
{
	int64 count = min_c(ahead, (int64)(kBlockReadAheadBytes >> fBlockShift)
		- 1);
	count = min_c(count, (int64)(fCapacity / 4));
	if (fBlockCount >= 0)
		count = min_c(count, fBlockCount - block - 1);
	if (count <= 0 || !_IsValidRange(block, count + 1))
		return 0;
	for (Entry* entry = fEntries.Head(); entry != NULL;
			entry = fEntries.GetNext(entry)) {
		if (entry->block > block && entry->block - block <= count)
			count = entry->block - block - 1;
	}
	return count;
}


// Null when the read fails or comes short, or memory runs out: the block is
// then read alone, so that a bad block further on fails no load that works
// without reading ahead. The blocks are kept from the last one on, which
// makes the ones to be used next the most recently used.
BlockCache::Entry*
BlockCache::_ReadRun(int64 block, int64 count)
{
	size_t size = (size_t)count << fBlockShift;
	uint8* run = (uint8*)malloc(size);
	if (run == NULL)
		return NULL;
	Entry* entry = NULL;
	if (read_pos(fDevice, block << fBlockShift, run, size) == (ssize_t)size) {
		for (int64 i = count - 1; i >= 0; i--) {
			entry = _Keep(block + i, run + ((size_t)i << fBlockShift));
			if (entry == NULL)
				break;
		}
	}
	free(run);
	return entry;
}


BlockCache::Entry*
BlockCache::_Keep(int64 block, const uint8* data)
{
	Entry* entry = _FreeEntry();
	if (entry == NULL)
		return NULL;
	memcpy(entry->Data(), data, BlockSize());
	entry->block = block;
	_Touch(entry);
	return entry;
}


void
BlockCache::_Touch(Entry* entry)
{
	if (fEntries.Head() == entry)
		return;
	fEntries.Remove(entry);
	fEntries.Insert(entry, false);
}


void
BlockCache::_Release(Entry* entry)
{
	entry->holders--;
	_Trim();
}


// A failed write leaves the device's bytes unknown: the block is read again
// the next time it is asked for.
status_code
BlockCache::_WriteBack(Entry* entry)
{
	status_code status = _WriteToDevice(entry->block, entry->Data(),
		BlockSize());
	if (status != STATUS_OK)
		_Forget(entry);
	return status;
}


// The failed write's status, STATUS_ERROR for a short one.
status_code
BlockCache::_WriteToDevice(int64 block, const void* data, size_t size)
{
	ssize_t written = write_pos(fDevice, block << fBlockShift, data, size);
	if (written < 0)
		return errno;
	return (size_t)written == size ? STATUS_OK : STATUS_ERROR;
}


BlockCache::Entry*
BlockCache::_Find(int64 block) const
{
	for (Entry* entry = fEntries.Head(); entry != NULL;
			entry = fEntries.GetNext(entry)) {
		if (entry->block == block)
			return entry;
	}
	return NULL;
}


// The entry a block is read into: a new one while the cache is below its
// capacity, else the least recently used one that nobody holds. When every
// entry is held, one more is made; _Trim takes the cache back to its
// capacity once they are let go. The entry comes unheld and forgotten.
BlockCache::Entry*
BlockCache::_FreeEntry()
{
	if (fCount >= fCapacity) {
		for (Entry* entry = fEntries.Tail(); entry != NULL;
				entry = fEntries.GetPrevious(entry)) {
			if (entry->holders == 0) {
				entry->block = -1;
				return entry;
			}
		}
	}

	void* memory = malloc(sizeof(Entry) + BlockSize());
	if (memory == NULL)
		return NULL;
	Entry* entry = new(memory) Entry;
	entry->block = -1;
	entry->holders = 0;
	fEntries.Insert(entry);
	fCount++;
	return entry;
}


void
BlockCache::_Forget(Entry* entry)
{
	entry->block = -1;
	fEntries.Remove(entry);
	fEntries.Insert(entry);
}


void
BlockCache::_Trim()
{
	for (Entry* entry = fEntries.Tail(); entry != NULL && fCount > fCapacity;) {
		Entry* previous = fEntries.GetPrevious(entry);
		if (entry->holders == 0) {
			fEntries.Remove(entry);
			free(entry);
			fCount--;
		}
		entry = previous;
	}
}


// Negative numbers and those whose byte offset would not fit are never
// blocks of a device.
bool
BlockCache::_IsValidRange(int64 block, int64 count) const
{
	if (block < 0 || count < 1 || block > (INT64_MAX >> fBlockShift)
		|| count > (INT64_MAX >> fBlockShift) - block
		|| count > (int64)(SIZE_MAX >> fBlockShift)) {
		return false;
	}
	return fBlockCount < 0 || (block < fBlockCount
		&& count <= fBlockCount - block);
}

}	// namespace boot
