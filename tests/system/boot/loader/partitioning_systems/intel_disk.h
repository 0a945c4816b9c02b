#ifndef KELVO_TEST_INTEL_DISK_H
#define KELVO_TEST_INTEL_DISK_H

// Disks with PC partition tables for the tests of the partition map
// modules: images written into memory, a disk node that watches how it is
// read, the whole-device partition the hooks are called on, and the
// scanner's results.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <generic/debug_log.h>

#include "memory_tree.h"
#include "test.h"

static const uint32 kSector = 512;
static const int64 kMiB = 1024 * 1024;


// A priority in thousandths, rounded, for comparisons and messages.
static inline int32
permille(float priority)
{
	return (int32)(priority * 1000.0f + (priority < 0 ? -0.5f : 0.5f));
}


// #pragma mark - images


// Writes entry index of the table at the byte position.
static inline void
write_entry(uint8* image, int64 table, int index, uint8 type, uint32 start,
	uint32 size, uint8 active = 0)
{
	uint8* entry = image + table + 446 + index * 16;
	memset(entry, 0, 16);
	entry[0] = active;
	entry[4] = type;
	for (int i = 0; i < 4; i++) {
		entry[8 + i] = (uint8)(start >> (8 * i));
		entry[12 + i] = (uint8)(size >> (8 * i));
	}
}


static inline void
sign_table(uint8* image, int64 table)
{
	image[table + 510] = 0x55;
	image[table + 511] = 0xaa;
}


// One logical partition of a chain: its extended boot record's sector
// (relative to the extended partition), and its data's start (relative to
// that record) and size in sectors.
struct LogicalLayout {
	uint32 tableSector;
	uint32 start;
	uint32 size;
	uint8 type;
};


// Writes the chain of extended boot records of the extended partition that
// starts at the sector; each record links to the next one.
static inline void
write_chain(uint8* image, uint32 extendedSector, const LogicalLayout* logicals,
	int count)
{
	for (int i = 0; i < count; i++) {
		int64 table = (int64)(extendedSector + logicals[i].tableSector)
			* kSector;
		memset(image + table + 446, 0, 64);
		write_entry(image, table, 0, logicals[i].type, logicals[i].start,
			logicals[i].size);
		if (i + 1 < count) {
			const LogicalLayout& next = logicals[i + 1];
			write_entry(image, table, 1, 0x05, next.tableSector,
				next.start + next.size);
		}
		sign_table(image, table);
	}
}


// An extended partition at 1 MiB with up to four logical partitions, and a
// primary behind it. The first logical partition's record says start 63, so
// it lies at 1 MiB + 63 blocks.
static const uint32 kSampleExtendedSector = 2048;
static const LogicalLayout kSampleLogicals[] = {
	{ 0, 63, 1000, 0x83 },
	{ 2048, 2048, 1024, 0x07 },
	{ 6000, 1, 100, 0x82 },
	{ 7000, 10, 100, 0x0c },
};


static inline void
write_sample_extended_disk(uint8* image, uint8 extendedType,
	int logicalCount)
{
	write_entry(image, 0, 0, extendedType, kSampleExtendedSector, 8192);
	write_chain(image, kSampleExtendedSector, kSampleLogicals, logicalCount);
	write_entry(image, 0, 1, 0x83, 12288, 2048, 0x80);
}


static inline int64
sample_record_position(int logical)
{
	return (int64)(kSampleExtendedSector + kSampleLogicals[logical].tableSector)
		* kSector;
}


// #pragma mark - disk node


// Deletes every partition the scanner kept.
static inline void
clear_partitions()
{
	while (Node* node = gPartitions.Head()) {
		gPartitions.Remove(node);
		delete (boot::Partition*)node;
	}
}


// A disk over bytes in memory that counts its reads, notes every request
// that leaves the disk, and fails the reads that touch a chosen range. The
// partitions still open on it are deleted with it.
class WatchedDisk : public MemoryDisk {
public:
	WatchedDisk(const uint8* data, size_t size)
		:
		MemoryDisk(data, size, "watched disk"),
		fSize(size),
		fReads(0),
		fOutsideReads(0),
		fFailStart(-1),
		fFailEnd(-1)
	{
	}

	virtual ~WatchedDisk()
	{
		clear_partitions();
	}

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		fReads++;
		if (pos < 0 || bufferSize > fSize || (size_t)pos > fSize - bufferSize)
			fOutsideReads++;
		if (pos >= 0 && pos < fFailEnd && pos + (off_t)bufferSize > fFailStart)
			return STATUS_IO_ERROR;
		return MemoryDisk::ReadAt(cookie, pos, buffer, bufferSize);
	}

	void FailReadsIn(off_t start, off_t end)
	{
		fFailStart = start;
		fFailEnd = end;
	}

	int32 Reads() const { return fReads; }
	int32 OutsideReads() const { return fOutsideReads; }

private:
	size_t fSize;
	int32 fReads;
	int32 fOutsideReads;
	off_t fFailStart;
	off_t fFailEnd;
};


// #pragma mark - partitions


// The whole-device partition as the scanner makes it, and a descriptor on
// it as the hooks receive one.
class Device {
public:
	Device(Node* disk)
		:
		fPartition(NULL),
		fFD(-1)
	{
		int deviceFD = open_node(disk, O_RDONLY);
		if (deviceFD < 0)
			return;
		fPartition = new(std::nothrow) boot::Partition(deviceFD);
		close(deviceFD);
		if (fPartition == NULL)
			return;
		fPartition->block_size = kSector;
		fPartition->size = disk->Size();
		gPartitions.Insert(fPartition);
		fFD = open_node(fPartition, O_RDONLY);
	}

	~Device()
	{
		if (fFD >= 0)
			close(fFD);
	}

	bool IsValid() const { return fFD >= 0; }
	int FD() const { return fFD; }
	boot::Partition* Partition() const { return fPartition; }

	// Identifies with the map module and scans when it accepts; the map
	// is released as the scanner releases it.
	float IdentifyAndScan(status_code* scanStatus = NULL)
	{
		partition_module_info& module = gIntelPartitionMapModule;
		void* cookie = NULL;
		float priority = module.identify_partition(fFD, fPartition, &cookie);
		if (priority >= 0) {
			status_code status = module.scan_partition(fFD, fPartition,
				cookie);
			if (scanStatus != NULL)
				*scanStatus = status;
			module.free_identify_partition_cookie(fPartition, cookie);
		}
		return priority;
	}

private:
	boot::Partition* fPartition;
	int fFD;
};


// What a test expects of one partition the scanner kept.
struct ExpectedPartition {
	int64 offset;
	int64 size;
	const char* type;
	const char* parameters;
};


// Compares gPartitions, in order, with the expected partitions.
static inline void
expect_partitions(const ExpectedPartition* expected, int32 count)
{
	int32 index = 0;
	for (NodeList::Iterator iterator = gPartitions.GetIterator();
			Node* node = iterator.Next(); index++) {
		if (index >= count)
			continue;
		boot::Partition* partition = (boot::Partition*)node;
		test_set_context("partition %d", (int)index);
		EXPECT_EQ(partition->offset, expected[index].offset);
		EXPECT_EQ(partition->size, expected[index].size);
		EXPECT_EQ(partition->block_size, kSector);
		EXPECT_STREQ(partition->type, expected[index].type);
		if (expected[index].parameters != NULL)
			EXPECT_STREQ(partition->parameters, expected[index].parameters);
		test_clear_context();
	}
	EXPECT_EQ(index, count);
}


// Lets the scanner probe the two Intel modules and no file system.
static inline void
scan_with_intel_modules_only()
{
	static partition_module_info* const kIntelModules[] = {
		&gIntelPartitionMapModule,
		&gIntelExtendedPartitionModule,
	};
	static file_system_module_info* const kNoFileSystems[1] = { NULL };
	partitions_set_module_tables(kIntelModules, 2, kNoFileSystems, 0);
}


// Scans the disk as the boot-device pass does; gPartitions then holds what
// was found.
static inline void
scan(WatchedDisk& disk)
{
	EXPECT_EQ(add_partitions_for(&disk, false), STATUS_OK);
	EXPECT_EQ(disk.OutsideReads(), 0);
}


static inline ExpectedPartition
sectors(int64 start, int64 count, const char* type,
	const char* parameters = NULL)
{
	return { start * kSector, count * kSector, type, parameters };
}


// #pragma mark - log


// The debug output written from its construction on. The log holds 64 KiB
// for the whole test binary, so a test that reads it must find room left.
class LogMark {
public:
	LogMark() : fMark(debug_log_position()) {}

	bool HasRoom() const { return fMark + 8192 < DEBUG_LOG_MAX_USED; }
	const char* Text() const
		{ return platform_debug_get_log_buffer(NULL) + fMark; }
	bool Contains(const char* text) const
		{ return strstr(Text(), text) != NULL; }
	int32 Count(const char* text) const
	{
		int32 count = 0;
		for (const char* found = strstr(Text(), text); found != NULL;
				found = strstr(found + 1, text)) {
			count++;
		}
		return count;
	}

private:
	size_t fMark;
};

#endif
