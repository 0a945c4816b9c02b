// Where the bytes of a stream lie: the cluster chain, the round-robin map of
// recent {cluster index, cluster} lookups, growing and shrinking the chain,
// and the file map.

#include "stream.h"

#include <stdint.h>
#include <string.h>

#include <boot/platform.h>
#include <boot/utf16.h>

#include "fat_structures.h"
#include "volume.h"

namespace FATFS {

Stream::Stream(Volume& volume, uint32 firstCluster, off_t size,
	const char* name, bool directory)
	:
	fVolume(volume),
	fFirstCluster(firstCluster),
	fClusterCount(0),
	fDirectory(directory),
	fChainChecked(false),
	fChainStatus(STATUS_OK),
	fClusterMapCacheLast(0),
	fSize(size)
{
	if (!directory) {
		fClusterCount = (size + volume.ClusterSize() - 1)
			>> volume.ClusterShift();
	}
	for (ClusterRun& run : fClusterMapCache)
		run.index = -1;
	copy_utf8(fName, name != NULL ? name : "", sizeof(fName));
}


status_code
Stream::InitCheck() const
{
	if (fClusterCount > fVolume.TotalClusters())
		return STATUS_BAD_DATA;
	if (fSize == 0 || fVolume.IsValidCluster(fFirstCluster))
		return STATUS_OK;
	return STATUS_INVALID_ARGUMENT;
}


// A size beyond the volume is refused before any walk. The walk fills the
// map with the chain's first runs, so that reads find their clusters there
// instead of walking the chain again.
status_code
Stream::CheckChain()
{
	fChainChecked = true;
	_ForgetCacheFrom(0);
	fChainStatus = STATUS_BAD_DATA;
	if (!fDirectory && fClusterCount > fVolume.TotalClusters()) {
		dprintf("fat: %s needs %u clusters, the volume has %u\n", fName,
			fClusterCount, fVolume.TotalClusters());
		return fChainStatus;
	}

	// every directory holds at least its own cluster: one without is
	// corrupt, not empty
	if (fDirectory && !fVolume.IsValidCluster(fFirstCluster)) {
		dprintf("fat: directory %s starts at cluster %u, which holds no "
			"data\n", fName, fFirstCluster);
		return fChainStatus;
	}

	uint32 length;
	int32 runCount = kClusterMapCacheSize;
	status_code status = fVolume.ChainLength(fFirstCluster, length,
		fClusterMapCache, runCount);
	fClusterMapCacheLast = runCount % kClusterMapCacheSize;
	if (status != STATUS_OK) {
		_ForgetCacheFrom(0);
		return fChainStatus = status;
	}
	if (fDirectory)
		fClusterCount = length;
	else if (length < fClusterCount) {
		dprintf("fat: %s needs %u clusters, its chain has %u\n", fName,
			fClusterCount, length);
		return fChainStatus;
	}
	return fChainStatus = STATUS_OK;
}


status_code
Stream::_CheckedChain()
{
	return fChainChecked ? fChainStatus : CheckChain();
}


void
Stream::GetName(char* buffer, size_t size) const
{
	copy_utf8(buffer, fName, size);
}


// The run of the map that holds the cluster of index, or null; then
// *unmappedEnd, when given, receives where the next run of the map starts
// (INT64_MAX for none): the map holds none of the indices up to it.
const ClusterRun*
Stream::_CachedRun(int64 index, int64* unmappedEnd) const
{
	int64 nextStart = INT64_MAX;
	for (const ClusterRun& run : fClusterMapCache) {
		if (run.index < 0)
			continue;
		if (run.Holds(index))
			return &run;
		if (run.index > index)
			nextStart = min_c(nextStart, run.index);
	}
	if (unmappedEnd != NULL)
		*unmappedEnd = nextStart;
	return NULL;
}


// Where a walk to the cluster of index starts: at the nearest index below it
// that the map holds, since every run lies on the chain, else at the first
// cluster. A walk from either gives the same cluster.
uint32
Stream::_WalkStart(int64 index, int64& startIndex) const
{
	startIndex = 0;
	uint32 start = fFirstCluster;
	for (const ClusterRun& run : fClusterMapCache) {
		int64 last = run.index + run.count - 1;
		if (run.index >= 0 && last > startIndex && last < index) {
			startIndex = last;
			start = run.ClusterAt(last);
		}
	}
	return start;
}


// Once the chain is checked, a walk within fClusterCount never meets its end
// nor a cluster twice.
status_code
Stream::_FindCluster(off_t pos, uint32& _cluster)
{
	status_code status = _CheckedChain();
	if (status != STATUS_OK)
		return status;
	int64 index = pos >> fVolume.ClusterShift();
	if (pos > fSize || index >= fClusterCount)
		return STATUS_INVALID_ARGUMENT;

	const ClusterRun* run = _CachedRun(index);
	if (run != NULL) {
		_cluster = run->ClusterAt(index);
		return STATUS_OK;
	}

	int64 walked;
	uint32 cluster = _WalkStart(index, walked);
	for (; walked < index; walked++) {
		if (!fVolume.IsValidCluster(cluster) || fVolume.IsLastCluster(cluster))
			break;
		cluster = fVolume.NextCluster(cluster);
	}
	if (!fVolume.IsValidCluster(cluster))
		return STATUS_NO_SUCH_ENTRY;

	_Cache(index, cluster, 1);
	_cluster = cluster;
	return STATUS_OK;
}


// A run the map already holds whole is not entered twice.
void
Stream::_Cache(int64 index, uint32 cluster, uint32 count)
{
	const ClusterRun* held = _CachedRun(index);
	if (held != NULL && held->Holds(index + count - 1))
		return;
	fClusterMapCache[fClusterMapCacheLast] = ClusterRun{index, cluster, count};
	fClusterMapCacheLast = (fClusterMapCacheLast + 1) % kClusterMapCacheSize;
}


// Runs that reach the index are cut short before it.
void
Stream::_ForgetCacheFrom(int64 index)
{
	for (ClusterRun& run : fClusterMapCache) {
		if (run.index >= index)
			run.index = -1;
		else if (run.index >= 0 && run.Holds(index))
			run.count = (uint32)(index - run.index);
	}
}


// A chain is only grown at a proper end-of-chain mark: a walk that ends at a
// free or out-of-range entry, or at a FAT block that cannot be read, has not
// found the chain's end, and linking there could cut off the rest of it.
status_code
Stream::_FindOrCreateCluster(off_t pos, uint32& _cluster, bool& _added,
	uint32& _chainLength)
{
	status_code status = _FindCluster(pos, _cluster);
	if (status == STATUS_OK || status == STATUS_BAD_DATA) {
		_added = false;
		return status;
	}

	int64 index = pos >> fVolume.ClusterShift();
	uint32 count = 0;
	uint32 last = 0;
	if (fFirstCluster != 0) {
		if (!fVolume.IsValidCluster(fFirstCluster))
			return STATUS_BAD_DATA;
		last = fFirstCluster;
		for (count = 1; count <= index; count++) {
			uint32 next = fVolume.NextCluster(last);
			if (!fVolume.IsValidCluster(next)) {
				if (!fVolume.IsLastCluster(next))
					return STATUS_BAD_DATA;
				break;
			}
			last = next;
		}
		if (count > index) {
			_cluster = last;
			_added = false;
			return STATUS_OK;
		}
	}

	uint32 chainLength = count;
	for (; count <= index; count++) {
		uint32 cluster;
		status = fVolume.AllocateCluster(last, cluster, fDirectory);
		if (status != STATUS_OK) {
			TruncateChain(chainLength);
			return status;
		}
		if (fFirstCluster == 0)
			fFirstCluster = cluster;
		last = cluster;
	}
	if (fDirectory)
		fClusterCount = index + 1;
	_cluster = last;
	_added = true;
	_chainLength = chainLength;
	return STATUS_OK;
}


// Cuts the chain first and frees what follows afterwards: should the device
// fail in between, the clusters are lost to the volume but no chain points
// into free clusters.
status_code
Stream::TruncateChain(uint32 count)
{
	if (fFirstCluster == 0)
		return STATUS_OK;
	_ForgetCacheFrom(count);

	uint32 cluster = fFirstCluster;
	if (count == 0)
		fFirstCluster = 0;
	else {
		for (uint32 i = 1; i < count; i++) {
			cluster = fVolume.NextCluster(cluster);
			if (!fVolume.IsValidCluster(cluster))
				return STATUS_OK;
		}
		uint32 last = cluster;
		cluster = fVolume.NextCluster(last);
		if (!fVolume.IsValidCluster(cluster))
			return STATUS_OK;
		status_code status = fVolume.EndChainAt(last);
		if (status != STATUS_OK)
			return status;
	}

	// the clusters beyond count are the ones a write just added, but a
	// damaged chain could loop: no more steps than the volume has clusters
	for (uint32 steps = 0; fVolume.IsValidCluster(cluster)
			&& steps < fVolume.TotalClusters(); steps++) {
		uint32 next = fVolume.NextCluster(cluster);
		status_code status = fVolume.FreeCluster(cluster);
		if (status != STATUS_OK)
			return status;
		cluster = next;
	}
	return STATUS_OK;
}


status_code
Stream::FindBlock(off_t pos, off_t& block, off_t& offset)
{
	uint32 cluster;
	status_code status = _FindCluster(pos, cluster);
	if (status != STATUS_OK)
		return status;

	off_t diskOffset = fVolume.ClusterToOffset(cluster)
		+ (pos & (fVolume.ClusterSize() - 1));
	block = diskOffset >> fVolume.BlockShift();
	offset = diskOffset & (fVolume.BlockSize() - 1);
	return STATUS_OK;
}


status_code
Stream::GetFileMap(file_map_run* runs, int32* _count)
{
	int32 count = 0;
	off_t fileOffset = 0;
	uint32 previous = 0;
	uint32 clusterSize = fVolume.ClusterSize();
	uint32 cluster = fFirstCluster;
	for (uint32 steps = 0; fVolume.IsValidCluster(cluster); steps++) {
		if (steps >= fVolume.TotalClusters())
			return STATUS_BAD_DATA;
		if (count > 0 && cluster == previous + 1)
			runs[count - 1].length += clusterSize;
		else {
			if (count == *_count)
				return STATUS_ERROR;
			runs[count].offset = fileOffset;
			runs[count].block = fVolume.ClusterToOffset(cluster)
				>> fVolume.BlockShift();
			runs[count].length = clusterSize;
			count++;
		}
		fileOffset += clusterSize;
		previous = cluster;
		cluster = fVolume.NextCluster(cluster);
	}
	*_count = count;
	return STATUS_OK;
}

}	// namespace FATFS
