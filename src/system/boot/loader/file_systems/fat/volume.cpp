// Mounting a FAT32 volume: the boot-sector checks and the geometry derived
// from them.

#include "volume.h"

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/platform.h>

#include "directory.h"
#include "fat_structures.h"

namespace FATFS {

// FAT32 cluster numbers end below the reserved values and end-of-chain marks.
static const uint32 kMaxTotalClusters = 0x0ffffff4;


// Puts a little-endian value together byte by byte, so the field may lie at an odd offset: bytes
// 00 02 give 512.
static uint16
read16(const uint8* data, uint32 offset)
{
	return data[offset] | data[offset + 1] << 8;
}


static uint32
read32(const uint8* data, uint32 offset)
{
	// The cast comes before the shift: a uint16 would be promoted to int, and a high half from
	// 0x8000 up would run into the sign bit.
	return read16(data, offset) | (uint32)read16(data, offset + 2) << 16;
}


// log2 of value when it is one of the powers of two from low to high, else -1.
static int32
power_of_two_shift(uint32 value, uint32 low, uint32 high)
{
	// With bounds 512 and 2048, 1024 gives 10, while 0, 256 and 1000 give -1. Callers rely on this
	// to replace multiplication and division by shifts.
	for (int32 shift = 0; ((uint32)1 << shift) <= high; shift++) {
		if (((uint32)1 << shift) == value)
			return ((uint32)1 << shift) >= low ? shift : -1;
	}
	return -1;
}


// A constructor cannot return a status, so each failure logs its reason and returns early with
// fCachedBlock still NULL, which InitCheck() reports. The block size has to be known before the
// cache is set up, and the cache before the boot sector can be read.
Volume::Volume(boot::Partition* partition)
	:
	fDevice(-1),
	fBlockShift(0),
	fSectorShift(0),
	fClusterShift(0),
	fBlockSize(0),
	fBytesPerSector(0),
	fSectorsPerCluster(0),
	fReservedSectors(0),
	fSectorsPerFat(0),
	fFatCount(0),
	fFatBits(0),
	fDataStart(0),
	fTotalClusters(0),
	fRootDirCluster(0),
	fFSInfoSector(0),
	fCachedBlock(NULL),
	fLastFatBlock(-1),
	fRoot(NULL)
{
	fDevice = open_device_handle(partition, O_RDONLY);
	if (fDevice < 0) {
		dprintf("NT FAT Volume(%p): could not open partition\n", partition);
		return;
	}

	fBlockSize = partition->block_size;
	fBlockShift = power_of_two_shift(fBlockSize, 512, 2048);
	if (fBlockShift < 0) {
		dprintf("NT FAT Volume(%p): unknown block size %x\n", partition,
			fBlockSize);
		return;
	}

	fBlockCache.SetTo(fDevice, fBlockShift, partition->size >> fBlockShift,
		boot::BlockCache::DefaultCapacity(fBlockShift));
	boot::CachedBlock* cachedBlock
		= new(std::nothrow) boot::CachedBlock(fBlockCache);
	if (cachedBlock == NULL) {
		dprintf("NT FAT Volume(%p): no memory for block\n", partition);
		return;
	}

	const uint8* bootSector = cachedBlock->SetTo(0);
	if (bootSector == NULL) {
		dprintf("NT FAT Volume(%p): could not read boot sector\n", partition);
		delete cachedBlock;
		return;
	}
	// bootSector points into the block held by cachedBlock, so the handle must stay alive until
	// the checks are done.
	if (!_ReadBootSector(partition, bootSector)) {
		delete cachedBlock;
		return;
	}

	// The handle becomes a member only after the boot sector has passed. If the root directory
	// cannot be allocated, fRoot stays NULL and InitCheck() fails for that reason instead.
	fCachedBlock = cachedBlock;
	fRoot = new(std::nothrow) Directory(*this, fRootDirCluster, "/");
}


Volume::~Volume()
{
	// Also runs after a failed mount, so members the constructor never reached still hold their
	// initial NULL or -1.
	if (fRoot != NULL)
		fRoot->Release();
	delete fCachedBlock;
	if (fDevice >= 0)
		close(fDevice);
}


status_code
Volume::InitCheck() const
{
	return fCachedBlock != NULL && fRoot != NULL ? STATUS_OK : STATUS_ERROR;
}


void
Volume::GetName(char* buffer, size_t size) const
{
	strlcpy(buffer, "UNKNOWN", size);
}


// Checks the boot sector and takes the geometry from it; false, with the
// reason in the log, for a volume that is not mounted.
bool
Volume::_ReadBootSector(boot::Partition* partition, const uint8* sector)
{
	uint8 media = sector[kMediaDescriptorOffset];
	bool hasSignature = sector[kSignatureOffset] == 0x55
		&& sector[kSignatureOffset + 1] == 0xaa;
	// A missing signature refuses the volume only together with media descriptor 0xf8; with
	// another descriptor the later checks decide.
	if (!hasSignature && media == 0xf8) {
		dprintf("NT FAT Volume(%p): bad signature %x %x, %x\n", partition,
			sector[kSignatureOffset], sector[kSignatureOffset + 1], media);
		return false;
	}

	const char* oemName = (const char*)sector + kOEMNameOffset;
	if (memcmp(oemName, "NTFS    ", kOEMNameLength) == 0
		|| memcmp(oemName, "HPFS    ", kOEMNameLength) == 0) {
		dprintf("NT FAT Volume(%p): NTFS/HPFS, skipping\n", partition);
		return false;
	}

	fBytesPerSector = read16(sector, kBytesPerSectorOffset);
	fSectorShift = power_of_two_shift(fBytesPerSector, 512, 2048);
	if (fSectorShift < 0) {
		dprintf("NT FAT Volume(%p): unknown sector size %x\n", partition,
			fBytesPerSector);
		return false;
	}

	fSectorsPerCluster = sector[kSectorsPerClusterOffset];
	int32 sectorsPerClusterShift = power_of_two_shift(fSectorsPerCluster, 1,
		128);
	if (sectorsPerClusterShift < 0) {
		dprintf("NT FAT Volume(%p): unknown sectors per cluster %x\n",
			partition, fSectorsPerCluster);
		return false;
	}
	// Sectors of 512 bytes (shift 9) and 8 sectors per cluster (shift 3) give shift 12, clusters
	// of 4096 bytes.
	fClusterShift = fSectorShift + sectorsPerClusterShift;

	fFatCount = sector[kFatCountOffset];
	if (fFatCount < 1 || fFatCount > 8) {
		dprintf("NT FAT Volume(%p): bad fat sectors %d\n", partition,
			fFatCount);
		return false;
	}

	// Lets 0xf0 and 0xf8 to 0xff pass.
	if (media != 0xf0 && media < 0xf8) {
		dprintf("NT FAT Volume(%p): bad media descriptor %x\n", partition,
			media);
		return false;
	}

	// FAT12 and FAT16 keep their FAT size in this 16-bit field; FAT32 leaves it 0 and uses the
	// 32-bit one read below.
	if (read16(sector, kShortSectorsPerFatOffset) != 0) {
		dprintf("NT FAT Volume(%p): FAT12/16\n", partition);
		return false;
	}

	fFatBits = 32;
	fReservedSectors = read16(sector, kReservedSectorsOffset);
	fSectorsPerFat = read32(sector, kSectorsPerFatOffset);
	fRootDirCluster = read32(sector, kRootDirClusterOffset);
	fFSInfoSector = read16(sector, kFSInfoSectorOffset);
	return _CheckGeometry(partition, read32(sector, kTotalSectorsOffset));
}


// The bounds of the volume. Beyond the boot-sector checks, a volume is only
// mounted when its FAT holds an entry for every cluster and its clusters
// are whole device blocks, so that no update can reach past the FAT and
// every transfer is one of whole blocks.
bool
Volume::_CheckGeometry(boot::Partition* partition, uint32 totalSectors)
{
	// Summed in 64 bits, as up to 8 FATs of a 32-bit sector count could wrap. Once it is known to
	// be below totalSectors, it fits the 32-bit fDataStart. 32 reserved sectors and 2 FATs of 1000
	// sectors put the data at sector 2032.
	uint64 dataStart = fReservedSectors + (uint64)fFatCount * fSectorsPerFat;
	if (dataStart >= totalSectors) {
		dprintf("NT FAT Volume(%p): out of bounds data start %llu >= %u\n",
			partition, (unsigned long long)dataStart, totalSectors);
		return false;
	}
	fDataStart = dataStart;
	// Sectors left over after the last whole cluster are dropped: 100003 sectors with data from
	// 2032 and 8 per cluster give 12246 clusters.
	fTotalClusters = (totalSectors - fDataStart) / fSectorsPerCluster;

	// Data clusters are numbered from 2, so the last one is fTotalClusters + 1: 12247 for 12246
	// clusters.
	if (fRootDirCluster > fTotalClusters + 1) {
		dprintf("NT FAT Volume(%p): out of bounds root dir cluster %u >= %u\n",
			partition, fRootDirCluster, fTotalClusters + 2);
		return false;
	}
	// Sector 0 is the boot sector and cannot hold the FS information as well.
	if (fFSInfoSector == 0 || fFSInfoSector >= totalSectors) {
		dprintf("NT FAT Volume(%p): out of bounds fs info sector %u >= %u\n",
			partition, fFSInfoSector, totalSectors);
		return false;
	}
	if ((uint64)totalSectors * fBytesPerSector > (uint64)partition->size) {
		dprintf("NT FAT Volume(%p): out of bounds fs: %u sectors, %u bps, "
			"%ld size\n", partition, totalSectors, fBytesPerSector,
			(long)partition->size);
		return false;
	}

	// An entry takes 4 bytes, and the entries before kFirstDataCluster take room too: 12246
	// clusters need 12248 entries, which fit 96 sectors of 512 bytes with 128 entries each.
	uint64 fatEntries = ((uint64)fSectorsPerFat << fSectorShift) / 4;
	if (fTotalClusters > kMaxTotalClusters
		|| fatEntries < (uint64)fTotalClusters + kFirstDataCluster) {
		dprintf("NT FAT Volume(%p): %u clusters do not fit a FAT of %u "
			"sectors\n", partition, fTotalClusters, fSectorsPerFat);
		return false;
	}
	// With 512-byte sectors and 2048-byte blocks, a data start at sector 2032 passes and one at
	// 2033 is refused, as are clusters of fewer than 4 sectors.
	if (fClusterShift < fBlockShift
		|| (((uint64)fDataStart << fSectorShift) & (fBlockSize - 1)) != 0) {
		dprintf("NT FAT Volume(%p): clusters of %u bytes at sector %u are not "
			"whole blocks of %u bytes\n", partition, ClusterSize(), fDataStart,
			fBlockSize);
		return false;
	}
	return true;
}


// Both shifts drop any remainder, so offset and size must be multiples of the block size.
status_code
Volume::WriteBlocks(off_t offset, const void* data, size_t size)
{
	return fBlockCache.WriteBlocks(offset >> fBlockShift, data,
		size >> fBlockShift);
}


// The caller must pass a valid data cluster, since a number below kFirstDataCluster would wrap in
// the subtraction. Widening to off_t before the shifts keeps offsets beyond 4 GB intact. With data
// from sector 2032, 512-byte sectors and 4096-byte clusters, cluster 5 lies at 1040384 + 3 * 4096
// = 1052672.
off_t
Volume::ClusterToOffset(uint32 cluster) const
{
	return ((off_t)fDataStart << fSectorShift)
		+ ((off_t)(cluster - kFirstDataCluster) << fClusterShift);
}

}	// namespace FATFS
