#ifndef KELVO_FATFS_FAT_STRUCTURES_H
#define KELVO_FATFS_FAT_STRUCTURES_H

// The on-disk layout of FAT32 volumes. Every field is little-endian, as the
// loader's machines are.

#include <system/defs.h>

namespace FATFS {

// Boot sector fields, as byte offsets.
const uint32 kBootSectorSize = 512;
const uint32 kOEMNameOffset = 3;
const uint32 kOEMNameLength = 8;
const uint32 kBytesPerSectorOffset = 11;
const uint32 kSectorsPerClusterOffset = 13;
const uint32 kReservedSectorsOffset = 14;
const uint32 kFatCountOffset = 16;
const uint32 kMediaDescriptorOffset = 21;
const uint32 kShortSectorsPerFatOffset = 22;
const uint32 kTotalSectorsOffset = 32;
const uint32 kSectorsPerFatOffset = 36;
const uint32 kRootDirClusterOffset = 44;
const uint32 kFSInfoSectorOffset = 48;
const uint32 kSignatureOffset = 510;

// FS-information sector fields.
const uint32 kFSInfoFreeCountOffset = 488;
const uint32 kFSInfoNextFreeOffset = 492;
const uint32 kFSInfoUnknownCount = 0xffffffff;

// File allocation table entries.
const uint32 kFatEntryMask = 0x0fffffff;
const uint32 kFreeCluster = 0;
const uint32 kEndOfChain = 0x0ffffff8;
const uint32 kLastClusterBits = 0xff8;
const uint32 kFirstDataCluster = 2;

// Directory entries.
const uint32 kDirEntrySize = 32;
const uint8 kEndOfDirectory = 0x00;
const uint8 kDeletedEntry = 0xe5;

const uint8 kAttributeVolumeLabel = 0x08;
const uint8 kAttributeDirectory = 0x10;
const uint8 kAttributeLongName = 0x0f;
const uint8 kAttributeTypeMask = kAttributeVolumeLabel | kAttributeDirectory;

const uint32 kBaseNameLength = 8;
const uint32 kExtensionLength = 3;

// Long-name entries hold 13 UTF-16 units in three places; the sequence byte
// of the entry that comes first on disk (the end of the name) has this bit.
const uint8 kLastLongNameEntry = 0x40;
const uint32 kLongNameUnitsPerEntry = 13;
const uint32 kMaxLongNameUnits = 255;
const uint8 kMaxLongNameEntries = 20;
const uint32 kMaxNameBytes = 255;

struct long_name_entry {
	uint8 fSequence;
	uint16 fUnits1[5];
	uint8 fAttributes;
	uint8 fType;
	uint8 fChecksum;
	uint16 fUnits2[6];
	uint16 fFirstCluster;
	uint16 fUnits3[2];

	// Gathers the 13 units in name order.
	void GetUnits(uint16 units[kLongNameUnitsPerEntry]) const;
} KELVO_PACKED;

struct dir_entry {
	char fBaseName[kBaseNameLength];
	char fExtension[kExtensionLength];
	uint8 fAttributes;
	uint8 fReserved;
	uint8 fCreationHundredths;
	uint16 fCreationTime;
	uint16 fCreationDate;
	uint16 fAccessDate;
	uint16 fClusterHigh;
	uint16 fModificationTime;
	uint16 fModificationDate;
	uint16 fClusterLow;
	uint32 fSize;

	uint8 FirstByte() const { return (uint8)fBaseName[0]; }
	bool IsLongName() const { return fAttributes == kAttributeLongName; }
	bool IsVolumeLabel() const
		{ return (fAttributes & kAttributeTypeMask) == kAttributeVolumeLabel; }
	bool IsFile() const { return (fAttributes & kAttributeTypeMask) == 0; }
	bool IsDir() const
		{ return (fAttributes & kAttributeTypeMask) == kAttributeDirectory; }

	// What the long-name pieces of this entry carry as their checksum.
	uint8 NameChecksum() const;

	uint32 Cluster(int32 fatBits) const;
	void SetCluster(uint32 cluster, int32 fatBits);
	uint32 Size() const { return fSize; }
	void SetSize(uint32 size) { fSize = size; }
} KELVO_PACKED;

static_assert(sizeof(dir_entry) == kDirEntrySize, "dir_entry is 32 bytes");
static_assert(sizeof(long_name_entry) == kDirEntrySize,
	"long_name_entry is 32 bytes");


inline uint8
dir_entry::NameChecksum() const
{
	// the base name and the extension, which follows it
	const uint8* bytes = (const uint8*)this;
	uint8 sum = 0;
	for (uint32 i = 0; i < kBaseNameLength + kExtensionLength; i++)
		sum = (uint8)(((sum & 1) << 7) + (sum >> 1) + bytes[i]);
	return sum;
}


inline uint32
dir_entry::Cluster(int32 fatBits) const
{
	uint32 cluster = fClusterLow;
	if (fatBits == 32)
		cluster |= (uint32)fClusterHigh << 16;
	return cluster;
}


inline void
dir_entry::SetCluster(uint32 cluster, int32 fatBits)
{
	fClusterLow = cluster & 0xffff;
	if (fatBits == 32)
		fClusterHigh = cluster >> 16;
}


inline void
long_name_entry::GetUnits(uint16 units[kLongNameUnitsPerEntry]) const
{
	for (int i = 0; i < 5; i++)
		units[i] = fUnits1[i];
	for (int i = 0; i < 6; i++)
		units[5 + i] = fUnits2[i];
	for (int i = 0; i < 2; i++)
		units[11 + i] = fUnits3[i];
}

}	// namespace FATFS

#endif
