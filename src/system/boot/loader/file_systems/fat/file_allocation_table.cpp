// The file allocation table of a volume: following chains, allocating and
// freeing clusters, and the FS-information sector that counts them. All of
// it goes through the volume's one block buffer. Reads use the first FAT
// copy; writes go to every copy.

#include "volume.h"

#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>

#include "fat_structures.h"

namespace FATFS {

// The builtin becomes one move; the runtime's memcpy would be a call for
// every entry a chain walk reads.
static uint32
load32(const uint8* data)
{
	uint32 value;
	__builtin_memcpy(&value, data, sizeof(value));
	return value;
}


static void
store32(uint8* data, uint32 value)
{
	__builtin_memcpy(data, &value, sizeof(value));
}


off_t
Volume::_FatEntryOffset(uint32 fatIndex, uint32 cluster) const
{
	return (((off_t)fReservedSectors + (off_t)fatIndex * fSectorsPerFat)
		<< fSectorShift) + (off_t)cluster * 4;
}


// Chains mostly run forward through the FAT: a walk that moves on to the
// next FAT block reads the blocks after it along, up to the end of the copy.
status_code
Volume::_LoadFatBlock(int64 block, FatBlockView& view)
{
	int64 ahead = block == fLastFatBlock + 1
		? ((_FatEntryOffset(1, 0) - 1) >> fBlockShift) - block : 0;
	status_code status = fCachedBlock->Load(block, ahead);
	if (status != STATUS_OK) {
		view.block = -1;
		return status;
	}
	view.block = block;
	view.data = fCachedBlock->Block();
	fLastFatBlock = block;
	return STATUS_OK;
}


// The whole 32-bit entry of the first copy. An entry in the block the view
// holds costs no call: a walk reads one for every cluster.
inline status_code
Volume::_ReadFatEntry(uint32 cluster, uint32& value, FatBlockView& view)
{
	off_t offset = _FatEntryOffset(0, cluster);
	int64 block = offset >> fBlockShift;
	if (block != view.block) {
		status_code status = _LoadFatBlock(block, view);
		if (status != STATUS_OK)
			return status;
	}
	value = load32(view.data + (offset & (fBlockSize - 1)));
	return STATUS_OK;
}


uint32
Volume::_NextCluster(uint32 cluster, FatBlockView& view)
{
	uint32 value;
	if (!IsValidCluster(cluster)
		|| _ReadFatEntry(cluster, value, view) != STATUS_OK) {
		return kFreeCluster;
	}
	return value & kFatEntryMask;
}


uint32
Volume::NextCluster(uint32 cluster, uint32 skip)
{
	FatBlockView view;
	for (uint32 i = 0; i <= skip; i++)
		cluster = _NextCluster(cluster, view);
	return cluster;
}


// Adds cluster index of a chain to the runs: to the last one when it
// follows on from it, else as a new one while there is room.
static void
add_to_runs(ClusterRun* runs, int32& count, int32 capacity, uint32 index,
	uint32 cluster)
{
	if (count > 0) {
		ClusterRun& last = runs[count - 1];
		if (last.index + last.count == index
			&& last.cluster + last.count == cluster) {
			last.count++;
			return;
		}
	}
	if (count < capacity)
		runs[count++] = ClusterRun{index, cluster, 1};
}


// Brent's cycle detection: the hare walks the chain, the tortoise waits at
// the hare's position after each power of two of steps, and the hare meets
// it only in a loop. The walk takes at most a few times the chain's length.
status_code
Volume::ChainLength(uint32 first, uint32& _length, ClusterRun* runs,
	int32& runCount)
{
	int32 capacity = runCount;
	runCount = 0;
	_length = 0;
	if (!IsValidCluster(first))
		return STATUS_OK;

	FatBlockView view;
	uint32 length = 0;
	uint32 tortoise = first;
	uint32 hare = first;
	uint32 power = 1;
	uint32 steps = 0;
	while (true) {
		add_to_runs(runs, runCount, capacity, length++, hare);
		hare = _NextCluster(hare, view);
		if (!IsValidCluster(hare))
			break;
		if (hare == tortoise) {
			dprintf("fat: the cluster chain from %u runs into a loop\n", first);
			return STATUS_BAD_DATA;
		}
		if (++steps == power) {
			tortoise = hare;
			power *= 2;
			steps = 0;
		}
	}
	_length = length;
	return STATUS_OK;
}


status_code
Volume::_UpdateCluster(uint32 cluster, uint32 value)
{
	if (!IsValidCluster(cluster))
		return STATUS_BAD_DATA;

	for (uint32 i = 0; i < fFatCount; i++) {
		off_t offset = _FatEntryOffset(i, cluster);
		status_code status = fCachedBlock->Load(offset >> fBlockShift);
		if (status != STATUS_OK)
			return status;
		store32(fCachedBlock->Block() + (offset & (fBlockSize - 1)), value);
		status = fCachedBlock->Flush();
		if (status != STATUS_OK)
			return status;
	}
	return STATUS_OK;
}


// Every step that fails is undone before the failure is returned, so that
// the FAT copies agree and the free count stays true: a cluster that is
// marked but cannot be linked or counted is freed again, and a link that
// was written to some copies only is put back.
status_code
Volume::AllocateCluster(uint32 previous, uint32& _cluster, bool zeroed)
{
	if (fFatBits != 32)
		return STATUS_UNSUPPORTED;

	// the view serves the search only: the steps after it load other
	// blocks through fCachedBlock
	FatBlockView view;
	uint32 previousValue = 0;
	bool link = IsValidCluster(previous);
	if (link && _ReadFatEntry(previous, previousValue, view) != STATUS_OK)
		return STATUS_ERROR;

	for (uint32 cluster = kFirstDataCluster; IsValidCluster(cluster);
			cluster++) {
		uint32 value;
		if (_ReadFatEntry(cluster, value, view) != STATUS_OK)
			return STATUS_ERROR;
		if (value != kFreeCluster)
			continue;

		// a free cluster's bytes belong to nobody: zeroing them first
		// changes nothing should a later step fail
		status_code status = zeroed ? _ZeroCluster(cluster) : STATUS_OK;
		if (status != STATUS_OK)
			return status;
		status = _UpdateCluster(cluster, kEndOfChain);
		if (status != STATUS_OK) {
			_UpdateCluster(cluster, kFreeCluster);
			return status;
		}
		if (link) {
			status = _UpdateCluster(previous, cluster);
			if (status != STATUS_OK) {
				_UpdateCluster(previous, previousValue);
				_UpdateCluster(cluster, kFreeCluster);
				return status;
			}
		}
		status = _ClusterAllocated(cluster);
		if (status != STATUS_OK) {
			if (link)
				_UpdateCluster(previous, previousValue);
			_UpdateCluster(cluster, kFreeCluster);
			return status;
		}
		_cluster = cluster;
		return STATUS_OK;
	}
	return STATUS_NO_SPACE;
}


status_code
Volume::_ZeroCluster(uint32 cluster)
{
	uint8* zeros = (uint8*)calloc(1, ClusterSize());
	if (zeros == NULL)
		return STATUS_NO_MEMORY;
	status_code status = WriteBlocks(ClusterToOffset(cluster), zeros,
		ClusterSize());
	free(zeros);
	return status;
}


status_code
Volume::FreeCluster(uint32 cluster)
{
	status_code status = _UpdateCluster(cluster, kFreeCluster);
	if (status != STATUS_OK)
		return status;
	return _ClusterFreed();
}


status_code
Volume::EndChainAt(uint32 cluster)
{
	return _UpdateCluster(cluster, kEndOfChain);
}


status_code
Volume::_ClusterAllocated(uint32 cluster)
{
	return _UpdateFSInfo(-1, cluster, true);
}


status_code
Volume::_ClusterFreed()
{
	return _UpdateFSInfo(1, 0, false);
}


// A sector number outside the reserved sectors names no FS-information
// sector that could be written without overwriting the FAT or data; such a
// volume's count is left alone.
status_code
Volume::_UpdateFSInfo(int32 freeDelta, uint32 nextFree, bool setNextFree)
{
	if (fFSInfoSector >= fReservedSectors)
		return STATUS_OK;

	off_t offset = (off_t)fFSInfoSector << fSectorShift;
	status_code status = fCachedBlock->Load(offset >> fBlockShift);
	if (status != STATUS_OK)
		return status;

	uint8* sector = fCachedBlock->Block() + (offset & (fBlockSize - 1));
	uint32 freeCount = load32(sector + kFSInfoFreeCountOffset);
	if (freeCount != kFSInfoUnknownCount)
		store32(sector + kFSInfoFreeCountOffset, freeCount + freeDelta);
	if (setNextFree)
		store32(sector + kFSInfoNextFreeOffset, nextFree);
	return fCachedBlock->Flush();
}

}	// namespace FATFS
