#ifndef KELVO_FATFS_VOLUME_H
#define KELVO_FATFS_VOLUME_H

// One mounted FAT32 volume: its geometry, the file allocation table and the
// root directory. A mounted volume lives as long as the loader; its nodes
// point to it.

#include <boot/cached_block.h>
#include <system/defs.h>

#include "fat_structures.h"

namespace boot {
	class Partition;
}

namespace FATFS {

class Directory;

// A stretch of a chain whose clusters follow one another on the volume:
// clusters index to index + count - 1 of the chain are cluster to
// cluster + count - 1.
struct ClusterRun {
	int64 index;
	uint32 cluster;
	uint32 count;

	bool Holds(int64 at) const { return at >= index && at - index < count; }
	uint32 ClusterAt(int64 at) const { return cluster + (uint32)(at - index); }
};

class Volume {
public:
	Volume(boot::Partition* partition);
	~Volume();

	status_code InitCheck() const;

	int Device() const { return fDevice; }
	// A handle on the volume's block cache.
	boot::CachedBlock BlockBuffer() const
		{ return boot::CachedBlock(fBlockCache); }
	// Whole device blocks written past the cache, which keeps up with them.
	status_code WriteBlocks(off_t offset, const void* data, size_t size);
	Directory* Root() const { return fRoot; }
	void GetName(char* buffer, size_t size) const;

	int32 BlockShift() const { return fBlockShift; }
	uint32 BlockSize() const { return fBlockSize; }
	int32 ClusterShift() const { return fClusterShift; }
	uint32 ClusterSize() const { return (uint32)1 << fClusterShift; }
	uint8 FatBits() const { return fFatBits; }
	uint32 TotalClusters() const { return fTotalClusters; }
	uint32 RootDirCluster() const { return fRootDirCluster; }

	off_t ClusterToOffset(uint32 cluster) const;
	// Inline: a chain walk asks both for every cluster.
	bool IsValidCluster(uint32 cluster) const
		{ return cluster >= kFirstDataCluster && cluster <= fTotalClusters + 1; }
	bool IsLastCluster(uint32 cluster) const
		{ return !IsValidCluster(cluster)
			&& (cluster & kLastClusterBits) == kLastClusterBits; }

	// The cluster skip + 1 links on; a number that is not a valid data
	// cluster when the chain ends or its FAT block cannot be read.
	uint32 NextCluster(uint32 cluster, uint32 skip = 0);

	// The clusters of the chain that starts at first, up to its end mark or
	// the first link that names no valid cluster; STATUS_BAD_DATA when the
	// chain runs into a loop. A chain without a loop holds no cluster twice,
	// so it is never longer than the volume. The walk also gives the chain's
	// first runs: runCount is the room in runs on entry and the runs stored
	// on return.
	status_code ChainLength(uint32 first, uint32& length, ClusterRun* runs,
		int32& runCount);

	// Takes the first free cluster, zeroes its bytes when asked to, marks it
	// as the end of a chain and links previous (when valid) to it. A
	// failure leaves the FAT and the FS-information sector as they were, as
	// far as the device lets it.
	status_code AllocateCluster(uint32 previous, uint32& cluster,
		bool zeroed = false);
	// Gives back the cluster and its FS-information count; the caller has
	// already unlinked it.
	status_code FreeCluster(uint32 cluster);
	// Makes cluster the last of its chain again.
	status_code EndChainAt(uint32 cluster);

private:
	// The block of the first FAT copy that a walk through the FAT is in,
	// held by fCachedBlock: entries within it are read straight from its
	// bytes. Valid only within one call that loads nothing else through
	// fCachedBlock.
	struct FatBlockView {
		int64 block = -1;
		const uint8* data = NULL;
	};

	bool _ReadBootSector(boot::Partition* partition, const uint8* sector);
	bool _CheckGeometry(boot::Partition* partition, uint32 totalSectors);
	off_t _FatEntryOffset(uint32 fatIndex, uint32 cluster) const;
	status_code _LoadFatBlock(int64 block, FatBlockView& view);
	status_code _ReadFatEntry(uint32 cluster, uint32& value,
		FatBlockView& view);
	uint32 _NextCluster(uint32 cluster, FatBlockView& view);
	status_code _UpdateCluster(uint32 cluster, uint32 value);
	status_code _ZeroCluster(uint32 cluster);
	status_code _ClusterAllocated(uint32 cluster);
	status_code _ClusterFreed();
	status_code _UpdateFSInfo(int32 freeDelta, uint32 nextFree,
		bool setNextFree);

	int fDevice;
	int32 fBlockShift;
	int32 fSectorShift;
	int32 fClusterShift;
	uint32 fBlockSize;
	uint32 fBytesPerSector;
	uint32 fSectorsPerCluster;
	uint32 fReservedSectors;
	uint32 fSectorsPerFat;
	uint8 fFatCount;
	uint8 fFatBits;
	uint32 fDataStart;
	uint32 fTotalClusters;
	uint32 fRootDirCluster;
	uint16 fFSInfoSector;
	// the blocks used last: FAT sectors, the FS-information sector,
	// directory blocks and partial data blocks
	mutable boot::BlockCache fBlockCache;
	// the handle all FAT and FS-information accesses go through
	boot::CachedBlock* fCachedBlock;
	// the FAT block the last walk step read from the device or the cache;
	// a walk that moves on to the next one reads ahead
	int64 fLastFatBlock;
	Directory* fRoot;
};

}	// namespace FATFS

#endif
