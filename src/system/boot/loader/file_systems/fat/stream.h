#ifndef KELVO_FATFS_STREAM_H
#define KELVO_FATFS_STREAM_H

// The cluster chain of one file or directory and the bytes it holds.

#include <boot/vfs.h>

#include "volume.h"

namespace FATFS {

// The size of directory streams, whose entries are not counted: they hold
// the clusters of their chain.
const off_t kUnknownSize = 0xffffffff;
// The largest size a directory entry can record.
const off_t kMaxFileSize = 0xffffffff;

class Stream {
public:
	// A directory's stream has no size of its own; its new clusters are
	// zeroed, so that they hold no entries.
	Stream(Volume& volume, uint32 firstCluster, off_t size, const char* name,
		bool directory = false);

	// STATUS_BAD_DATA for a size that needs more clusters than the volume
	// has.
	status_code InitCheck() const;

	uint32 FirstCluster() const { return fFirstCluster; }
	uint32 ClusterCount() const { return fClusterCount; }
	off_t Size() const { return fSize; }
	void SetSize(off_t size) { fSize = size; }

	// Walks the chain (again): a chain that loops, or that holds fewer
	// clusters than the size needs, makes every access fail with
	// STATUS_BAD_DATA. A directory takes the chain's length as its cluster
	// count. The first access of a stream checks it once.
	status_code CheckChain();

	status_code ReadAt(off_t pos, void* buffer, size_t* length,
		off_t* diskOffset = NULL);
	// Grows the chain as needed. Clusters that end up holding none of the
	// stream's bytes after a failure are given back.
	// *chainLength, when given, receives the number of clusters the chain
	// had before this call when the call made it grow, and is left alone
	// otherwise.
	status_code WriteAt(off_t pos, const void* buffer, size_t* length,
		off_t* diskOffset = NULL, uint32* chainLength = NULL);

	// Gives back every cluster of the chain beyond its first count; this
	// undoes the growth of a write whose directory entry could not follow.
	status_code TruncateChain(uint32 count);

	status_code FindBlock(off_t pos, off_t& block, off_t& offset);
	void GetName(char* buffer, size_t size) const;
	status_code GetFileMap(file_map_run* runs, int32* count);

private:
	enum { kClusterMapCacheSize = 50 };

	status_code _CheckedChain();
	status_code _FindCluster(off_t pos, uint32& cluster);
	uint32 _RunLength(int64 index, uint32 cluster, int64 lastIndex,
		uint32& next);
	status_code _FindOrCreateCluster(off_t pos, uint32& cluster, bool& added,
		uint32& chainLength);
	const ClusterRun* _CachedRun(int64 index, int64* unmappedEnd = NULL)
		const;
	uint32 _WalkStart(int64 index, int64& startIndex) const;
	void _Cache(int64 index, uint32 cluster, uint32 count);
	void _ForgetCacheFrom(int64 index);
	status_code _WritePiece(off_t diskOffset, const uint8* data, size_t size);

	Volume& fVolume;
	uint32 fFirstCluster;
	uint32 fClusterCount;
	bool fDirectory;
	bool fChainChecked;
	status_code fChainStatus;
	// Runs of the chain, from the check's walk and from lookups, the newest
	// in slot fClusterMapCacheLast - 1; an index of -1 marks an empty slot.
	ClusterRun fClusterMapCache[kClusterMapCacheSize];
	int32 fClusterMapCacheLast;
	off_t fSize;
	char fName[13];
};

}	// namespace FATFS

#endif
