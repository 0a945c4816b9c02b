#ifndef KELVO_GPT_TEST_DISK_H
#define KELVO_GPT_TEST_DISK_H

// GPT disks built in memory for the module's tests: images that end right
// before an inaccessible page, a device node that records every read the
// module asks for, a builder that lays the table out as partitioning tools
// do, and the module's hooks called the way the scanner calls them.

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <generic/debug_log.h>
#include <host/process.h>
#include <partitioning_systems/gpt_header.h>

#include "heap_setup.h"

namespace gpt_test {

// The CRC-32 the table's fields hold.
inline uint32
gpt_crc(const void* data, size_t size)
{
	return crc32_z(0, (const Bytef*)data, size);
}


const guid kBFSType = { 0x42465331, 0x3ba3, 0x10f1,
	{ 0x80, 0x2a, 0x4b, 0x65, 0x6c, 0x76, 0x6f, 0x21 } };
const guid kLinuxType = { 0x0fc63daf, 0x8483, 0x4772,
	{ 0x8e, 0x79, 0x3d, 0x69, 0xd8, 0x47, 0x7d, 0xe4 } };
const guid kEFISystemType = { 0xc12a7328, 0xf81f, 0x11d2,
	{ 0xba, 0x4b, 0x00, 0xa0, 0xc9, 0x3e, 0xc9, 0x3b } };
// in no table
const guid kUnknownType = { 0x01234567, 0x89ab, 0xcdef,
	{ 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef } };


// Bytes that end right before a page that cannot be touched, so that a read
// past the end faults instead of passing unnoticed.
class GuardedImage {
public:
	GuardedImage(size_t size)
		:
		fData(NULL),
		fSize(size),
		fMapping(NULL),
		fMappingSize(0)
	{
		size_t dataPages = (size + kPageSize - 1) / kPageSize;
		fMappingSize = (dataPages + 1) * kPageSize;
		void* mapping = host_mmap(NULL, fMappingSize,
			HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS, -1, 0);
		if (mapping == HOST_MAP_FAILED)
			return;
		uint8* guard = (uint8*)mapping + dataPages * kPageSize;
		if (host_mmap(guard, kPageSize, 0,
				HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
				== HOST_MAP_FAILED) {
			host_munmap(mapping, fMappingSize);
			return;
		}
		fMapping = mapping;
		fData = guard - size;
	}

	~GuardedImage()
	{
		if (fMapping != NULL)
			host_munmap(fMapping, fMappingSize);
	}

	uint8* Data() const { return fData; }
	size_t Size() const { return fSize; }

private:
	uint8* fData;
	size_t fSize;
	void* fMapping;
	size_t fMappingSize;
};


// A read-only device over an image that keeps the requests it was given.
class RecordingDisk : public MemoryDisk {
public:
	struct Read {
		off_t position;
		size_t size;
	};

	static const int32 kMaxReads = 64;

	RecordingDisk(const uint8* data, size_t size)
		:
		MemoryDisk(data, size, "recording disk"),
		fSize(size),
		fReadCount(0),
		fOutsideCount(0),
		fFailStart(0),
		fFailEnd(0),
		fFailure(STATUS_OK)
	{
	}

	// Reads that start in [start, end) fail with the status.
	void FailReads(off_t start, off_t end, status_code failure)
	{
		fFailStart = start;
		fFailEnd = end;
		fFailure = failure;
	}

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		if (fReadCount < kMaxReads)
			fReads[fReadCount] = { pos, bufferSize };
		fReadCount++;
		if (pos < 0 || (size_t)pos > fSize || bufferSize > fSize - pos)
			fOutsideCount++;
		if (pos >= fFailStart && pos < fFailEnd)
			return fFailure;
		return MemoryDisk::ReadAt(cookie, pos, buffer, bufferSize);
	}

	int32 ReadCount() const { return fReadCount; }
	const Read& RequestAt(int32 index) const { return fReads[index]; }
	// requests that reached beyond the image
	int32 OutsideCount() const { return fOutsideCount; }

private:
	size_t fSize;
	Read fReads[kMaxReads];
	int32 fReadCount;
	int32 fOutsideCount;
	off_t fFailStart;
	off_t fFailEnd;
	status_code fFailure;
};


// Lays a GPT out on an image as partitioning tools do: the primary header in
// block 1 and its array from block 2, the backup array right before the
// backup header in the last block. Entries are edited in the primary array;
// Finish() copies it and writes both headers with their CRCs.
class TestDisk {
public:
	TestDisk(uint8* data, size_t size, uint32 blockSize,
			uint32 entryCount = 128, uint32 entrySize = 128)
		:
		fData(data),
		fSize(size),
		fBlockSize(blockSize),
		fEntryCount(entryCount),
		fEntrySize(entrySize)
	{
		memset(fData, 0, fSize);
	}

	uint8* Data() const { return fData; }
	size_t Size() const { return fSize; }
	uint32 BlockSize() const { return fBlockSize; }
	uint64 LastBlock() const { return fSize / fBlockSize - 1; }
	size_t ArraySize() const { return (size_t)fEntryCount * fEntrySize; }
	uint64 ArrayBlocks() const
		{ return (ArraySize() + fBlockSize - 1) / fBlockSize; }
	uint64 BackupArrayBlock() const { return LastBlock() - ArrayBlocks(); }

	uint8* Block(uint64 block) const { return fData + block * fBlockSize; }
	gpt_table_header& Primary() const
		{ return *(gpt_table_header*)Block(1); }
	gpt_table_header& Backup() const
		{ return *(gpt_table_header*)Block(LastBlock()); }
	uint8* PrimaryArray() const { return Block(2); }
	uint8* BackupArray() const { return Block(BackupArrayBlock()); }

	gpt_partition_entry Entry(const uint8* array, uint32 index) const
	{
		gpt_partition_entry entry;
		memcpy(&entry, array + (size_t)index * fEntrySize, sizeof(entry));
		return entry;
	}

	void PutEntry(uint8* array, uint32 index, const gpt_partition_entry& entry)
	{
		memcpy(array + (size_t)index * fEntrySize, &entry, sizeof(entry));
	}

	// An ASCII name, stored as UTF-16.
	void SetEntry(uint32 index, const guid& type, uint64 start, uint64 end,
		const char* name = "")
	{
		gpt_partition_entry entry = {};
		entry.partition_type = type;
		entry.unique_guid = kUnknownType;
		entry.unique_guid.data1 = index;
		entry.start_block = start;
		entry.end_block = end;
		for (size_t i = 0; name[i] != '\0' && i < kGPTNameLength; i++)
			entry.name[i] = (uint8)name[i];
		PutEntry(PrimaryArray(), index, entry);
	}

	void SetNameUnits(uint32 index, const uint16* units, size_t count)
	{
		gpt_partition_entry entry = Entry(PrimaryArray(), index);
		memset(entry.name, 0, sizeof(entry.name));
		memcpy(entry.name, units, count * sizeof(uint16));
		PutEntry(PrimaryArray(), index, entry);
	}

	void Finish()
	{
		memcpy(BackupArray(), PrimaryArray(), ArraySize());
		_WriteHeader(Primary(), 1, LastBlock(), 2);
		_WriteHeader(Backup(), LastBlock(), 1, BackupArrayBlock());
	}

	static void UpdateHeaderCRC(gpt_table_header& header)
	{
		header.header_crc = 0;
		header.header_crc = gpt_crc(&header, sizeof(header));
	}

	// The CRC of the header's own array, and that of its header.
	void UpdateCRCs(gpt_table_header& header)
	{
		header.entries_crc = gpt_crc(Block(header.entries_block), ArraySize());
		UpdateHeaderCRC(header);
	}

private:
	void _WriteHeader(gpt_table_header& header, uint64 block,
		uint64 alternate, uint64 entriesBlock)
	{
		header = {};
		memcpy(header.signature, "EFI PART", 8);
		header.revision = 0x10000;
		header.header_size = sizeof(gpt_table_header);
		header.absolute_block = block;
		header.alternate_block = alternate;
		header.first_usable_block = 2 + ArrayBlocks();
		header.last_usable_block = BackupArrayBlock() - 1;
		header.disk_guid = kUnknownType;
		header.entries_block = entriesBlock;
		header.entry_count = fEntryCount;
		header.entry_size = fEntrySize;
		UpdateCRCs(header);
	}

	uint8* fData;
	size_t fSize;
	uint32 fBlockSize;
	uint32 fEntryCount;
	uint32 fEntrySize;
};


// The whole-device partition of a disk node, registered as the scanner
// registers it, with the module's hooks called on a descriptor of the node
// itself, so that the node sees the module's own requests.
class ModuleRun {
public:
	ModuleRun(Node* disk, uint32 blockSize = 512)
		:
		fFD(-1),
		fDevice(NULL),
		fCookie(NULL)
	{
		ensure_heap();
		fFD = open_node(disk, O_RDONLY);
		if (fFD < 0)
			return;
		fDevice = new(std::nothrow) boot::Partition(fFD);
		if (fDevice == NULL)
			return;
		fDevice->block_size = blockSize;
		fDevice->size = disk->Size();
		gPartitions.Insert(fDevice);
	}

	~ModuleRun()
	{
		if (fDevice != NULL) {
			gPartitions.Remove(fDevice);
			delete fDevice;
		}
		delete Header();
		if (fFD >= 0)
			close(fFD);
	}

	bool IsReady() const { return fDevice != NULL; }
	int FD() const { return fFD; }
	boot::Partition* Device() const { return fDevice; }
	EFI::Header* Header() const { return (EFI::Header*)fCookie; }

	float Identify()
	{
		return gEFIPartitionModule.identify_partition(fFD, fDevice, &fCookie);
	}

	status_code Scan()
	{
		return gEFIPartitionModule.scan_partition(fFD, fDevice, fCookie);
	}

	int32 ChildCount() const { return fDevice->Children().Count(); }

	boot::Partition* ChildAt(int32 index) const
	{
		const NodeList& children = fDevice->Children();
		Node* node = children.Head();
		for (int32 i = 0; i < index && node != NULL; i++)
			node = children.GetNext(node);
		return static_cast<boot::Partition*>(node);
	}

private:
	int fFD;
	boot::Partition* fDevice;
	void* fCookie;
};


// Priorities in thousandths, as the scanner logs them, rounded.
inline int32
permille(float priority)
{
	return (int32)(priority * 1000 + (priority < 0 ? -0.5f : 0.5f));
}


inline const char*
log_since(size_t position)
{
	return platform_debug_get_log_buffer(NULL) + position;
}

}	// namespace gpt_test

#endif
