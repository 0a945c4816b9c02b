// Devices with PC partition tables split by the scanner with the two Intel
// modules alone: which partitions come out, where, with which type names and
// parameters.

#include <string.h>

#include <partitioning_systems/intel_partition_map.h>

#include "intel_disk.h"

namespace {

static const size_t kDiskSize = 8 * kMiB;
static const int64 kDiskSectors = kDiskSize / kSector;
static uint8 sImage[kDiskSize];



void
start_image()
{
	memory_tree_reset_vfs();
	clear_partitions();
	scan_with_intel_modules_only();
	memset(sImage, 0, sizeof(sImage));
	sign_table(sImage, 0);
}

}	// namespace


TEST(IntelScan, FourPrimariesWithTheirTypeNamesAndParameters)
{
	start_image();
	write_entry(sImage, 0, 0, 0x83, 2048, 2048, 0x80);
	write_entry(sImage, 0, 1, 0x13, 4096, 1024);
	write_entry(sImage, 0, 2, 0xeb, 6144, 2048);
	write_entry(sImage, 0, 3, 0x0c, 8192, 4096);
	WatchedDisk disk(sImage, kDiskSize);
	LogMark log;
	ASSERT_TRUE(log.HasRoom());
	scan(disk);

	const ExpectedPartition expected[] = {
		sectors(2048, 2048, "Linux native", "type = 131 ; active = 1"),
		sectors(4096, 1024, "Unrecognized Type 0x13", "type = 19 ; active = 0"),
		sectors(6144, 2048, "Be File System", "type = 235 ; active = 0"),
		sectors(8192, 4096, "FAT 32-bit, LBA-mapped",
			"type = 12 ; active = 0"),
	};
	expect_partitions(expected, TEST_CASE_COUNT(expected));
	EXPECT_TRUE(log.Contains("priority: 810\n"));
	// the master boot record, then each primary's first block while the
	// map module probes the children
	EXPECT_EQ(disk.Reads(), 2 * (1 + 4));
}


// Logical partitions lie at absolute device offsets, carry their record's
// position, and come before the extended partition, whose scan finishes
// after theirs.
TEST(IntelScan, ExtendedPartitionsAndTheirLogicalPartitions)
{
	static const struct {
		uint8 type;
		const char* parameters;
	} kExtendedTypes[] = {
		{ 0x05, "type = 5 ; active = 0" },
		{ 0x0f, "type = 15 ; active = 0" },
		{ 0x85, "type = 133 ; active = 0" },
	};
	for (const auto& extended : kExtendedTypes) {
		test_set_context("type %#x", extended.type);
		start_image();
		write_sample_extended_disk(sImage, extended.type, 4);
		WatchedDisk disk(sImage, kDiskSize);
		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		scan(disk);

		const ExpectedPartition expected[] = {
			{ 1 * kMiB + 63 * kSector, 1000 * kSector, "Linux native",
				"active false ;\npartition_table_offset 1048576 ;\n" },
			sectors(2048 + 2048 + 2048, 1024,
				"Windows NT, OS/2 IFS, Advanced Unix",
				"active false ;\npartition_table_offset 2097152 ;\n"),
			sectors(2048 + 6000 + 1, 100, "Linux swap",
				"active false ;\npartition_table_offset 4120576 ;\n"),
			sectors(2048 + 7000 + 10, 100, "FAT 32-bit, LBA-mapped", NULL),
			sectors(2048, 8192, "Intel Extended Partition",
				extended.parameters),
			sectors(12288, 2048, "Linux native", "type = 131 ; active = 1"),
		};
		expect_partitions(expected, TEST_CASE_COUNT(expected));
		EXPECT_TRUE(log.Contains("priority: 950\n"));
		EXPECT_TRUE(log.Contains(" with 4 logical partitions\n"));
		// The map and its four records are read once; then the map module
		// probes the data partitions and refuses the extended partition by
		// its type, and the extended module reads nothing.
		EXPECT_TRUE(log.Contains(") extended partition\n"));
		EXPECT_EQ(disk.Reads(), 2 * (1 + 4) + 2 * (4 + 1));

		Node* extendedNode = gPartitions.GetIterator().Next();
		for (int i = 0; i < 4; i++)
			extendedNode = gPartitions.GetNext(extendedNode);
		EXPECT_STREQ(((boot::Partition*)extendedNode)->content_type,
			"Intel Extended Partition");
	}
	test_clear_context();
}


// Primaries are fitted to the device: one running past its end is
// shortened, one starting at or beyond it is dropped alone.
TEST(IntelScan, PrimariesBeyondTheDevice)
{
	start_image();
	write_entry(sImage, 0, 0, 0x83, 2048, 2048);
	write_entry(sImage, 0, 1, 0x07, 12288, 8192);
	write_entry(sImage, 0, 2, 0x0c, kDiskSectors, 16);
	write_entry(sImage, 0, 3, 0x82, 0xffffffff, 0xffffffff);
	WatchedDisk disk(sImage, kDiskSize);
	LogMark log;
	ASSERT_TRUE(log.HasRoom());
	scan(disk);

	const ExpectedPartition expected[] = {
		sectors(2048, 2048, "Linux native"),
		sectors(12288, kDiskSectors - 12288,
			"Windows NT, OS/2 IFS, Advanced Unix"),
	};
	expect_partitions(expected, TEST_CASE_COUNT(expected));
	EXPECT_FALSE(log.Contains("partition 1: bad location"));
	EXPECT_TRUE(log.Contains(
		"intel: _ParsePrimary(): partition 2: bad location, ignoring\n"));
	EXPECT_TRUE(log.Contains(
		"intel: _ParsePrimary(): partition 3: bad location, ignoring\n"));
}


// Overlapping data partitions: the one that starts first is cut where the
// next begins; of two with one start, the smaller is dropped.
TEST(IntelScan, OverlappingPartitionsAreTrimmed)
{
	struct Entry {
		uint8 type;
		uint32 start;
		uint32 size;
	};
	static const struct {
		const char* name;
		Entry entries[3];
		ExpectedPartition expected[3];
		int32 expectedCount;
	} kCases[] = {
		{ "overlapping ends", {
				{ 0x83, 2048, 4096 }, { 0x07, 4096, 2048 } },
			{ { 2048 * kSector, 2048 * kSector, "Linux native", NULL },
				{ 4096 * kSector, 2048 * kSector,
					"Windows NT, OS/2 IFS, Advanced Unix", NULL } }, 2 },
		{ "one inside the other, listed in reverse", {
				{ 0x07, 4096, 1024 }, { 0x83, 2048, 8192 } },
			{ { 4096 * kSector, 1024 * kSector,
					"Windows NT, OS/2 IFS, Advanced Unix", NULL },
				{ 2048 * kSector, 2048 * kSector, "Linux native", NULL } },
			2 },
		{ "three in a row", {
				{ 0x83, 2048, 3000 }, { 0x82, 4096, 3000 },
				{ 0x0c, 6144, 100 } },
			{ { 2048 * kSector, 2048 * kSector, "Linux native", NULL },
				{ 4096 * kSector, 2048 * kSector, "Linux swap", NULL },
				{ 6144 * kSector, 100 * kSector, "FAT 32-bit, LBA-mapped",
					NULL } }, 3 },
		{ "one start", {
				{ 0x83, 2048, 4096 }, { 0x07, 2048, 1024 } },
			{ { 2048 * kSector, 4096 * kSector, "Linux native", NULL } },
			1 },
	};
	for (const auto& testCase : kCases) {
		test_set_context("%s", testCase.name);
		start_image();
		for (int i = 0; i < 3; i++) {
			const Entry& entry = testCase.entries[i];
			write_entry(sImage, 0, i, entry.type, entry.start, entry.size);
		}
		WatchedDisk disk(sImage, kDiskSize);
		scan(disk);
		expect_partitions(testCase.expected, testCase.expectedCount);
	}
	test_clear_context();
}


// A logical partition that the trimming empties yields no partition.
TEST(IntelScan, LogicalPartitionEmptiedByTrimmingIsLeftOut)
{
	start_image();
	write_entry(sImage, 0, 0, 0x05, 4096, 4096);
	static const LogicalLayout kLogical[] = { { 0, 63, 100, 0x83 } };
	write_chain(sImage, 4096, kLogical, 1);
	write_entry(sImage, 0, 1, 0x07, 4096 + 63, 500);
	WatchedDisk disk(sImage, kDiskSize);
	scan(disk);

	const ExpectedPartition expected[] = {
		sectors(4096, 4096, "Intel Extended Partition"),
		sectors(4096 + 63, 500, "Windows NT, OS/2 IFS, Advanced Unix"),
	};
	expect_partitions(expected, TEST_CASE_COUNT(expected));
}


TEST(IntelScan, TypeNames)
{
	static const struct {
		uint8 type;
		const char* name;
	} kNames[] = {
		{ 0x00, "empty" },
		{ 0x01, "FAT 12-bit" },
		{ 0x05, "Intel Extended Partition" },
		{ 0x0d, "Unrecognized Type 0xd" },
		{ 0x0f, "Intel Extended Partition" },
		{ 0x13, "Unrecognized Type 0x13" },
		{ 0x42, "Windows 2000 marker (proprietary extended)" },
		{ 0x85, "Intel Extended Partition" },
		{ 0xb3, "QNX 6" },
		{ 0xee, "GPT" },
		{ 0xfd, "Linux raid auto" },
		{ 0xff, "Unrecognized Type 0xff" },
	};
	for (const auto& entry : kNames) {
		test_set_context("type %#x", entry.type);
		char name[Intel::kPartitionTypeNameSize];
		memset(name, 'x', sizeof(name));
		Intel::get_partition_type_string(entry.type, name);
		EXPECT_STREQ(name, entry.name);
	}
	test_clear_context();
	Intel::get_partition_type_string(0x83, NULL);
}
