// What the scanner keeps of a map whose extended boot records are faulty,
// of a partition that holds a boot sector, and of an empty map.

#include <string.h>

#include "intel_disk.h"

namespace {

static const size_t kDiskSize = 8 * kMiB;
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


// The sample disk's partitions as the scanner keeps them: the first
// logicalCount logical partitions (the fourth of lastSectors), then the
// extended partition and the primary.
void
expect_sample_partitions(int32 logicalCount, int64 lastSectors = 100)
{
	ExpectedPartition expected[] = {
		{ 1 * kMiB + 63 * kSector, 1000 * kSector, "Linux native", NULL },
		sectors(2048 + 2048 + 2048, 1024,
			"Windows NT, OS/2 IFS, Advanced Unix"),
		sectors(2048 + 6000 + 1, 100, "Linux swap"),
		sectors(2048 + 7000 + 10, lastSectors, "FAT 32-bit, LBA-mapped"),
		sectors(2048, 8192, "Intel Extended Partition"),
		sectors(12288, 2048, "Linux native"),
	};
	expected[logicalCount] = expected[4];
	expected[logicalCount + 1] = expected[5];
	expect_partitions(expected, logicalCount + 2);
}

}	// namespace


// A record that cannot be read, is not signed or is followed by a GPT
// header ends its chain; what came before it stays, and so do the
// primaries.
TEST(IntelChain, FaultyRecordEndsItsChain)
{
	struct Case {
		const char* name;
		int faultyRecord;
		int fault;
		const char* logged;
	};
	enum { kUnreadable, kUnsigned, kGPTHeader, kUnreadableSignature };
	static const Case kCases[] = {
		{ "unreadable third record", 2, kUnreadable,
			"intel: _ReadPartitionTable(): reading the partition table "
			"failed: 80000001\n" },
		{ "unsigned third record", 2, kUnsigned,
			"intel: _ParseExtended(): invalid partition table signature: 0\n"
			"intel: _ParseExtended(): ignoring this partition table\n" },
		{ "second record followed by a GPT header", 1, kGPTHeader,
			"intel: Found GPT signature, ignoring.\n"
			"intel: _ParseExtended(): ignoring this partition table\n" },
		{ "unreadable block after the second record", 1,
			kUnreadableSignature, "intel: _ReadPartitionTable(): checking for "
			"GPT signature failed: 80000001\n" },
	};
	for (const Case& testCase : kCases) {
		test_set_context("%s", testCase.name);
		start_image();
		write_sample_extended_disk(sImage, 0x0f, 4);
		int64 record = sample_record_position(testCase.faultyRecord);
		WatchedDisk disk(sImage, kDiskSize);
		switch (testCase.fault) {
			case kUnreadable:
				disk.FailReadsIn(record, record + kSector);
				break;
			case kUnsigned:
				sImage[record + 510] = 0;
				sImage[record + 511] = 0;
				break;
			case kGPTHeader:
				memcpy(sImage + record + kSector, "EFI PART", 8);
				break;
			case kUnreadableSignature:
				disk.FailReadsIn(record + kSector, record + kSector + 8);
				break;
		}
		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		scan(disk);

		// the logical partitions before the faulty record, then the rest
		expect_sample_partitions(testCase.faultyRecord);
		if (!log.Contains(testCase.logged))
			test_fail(__FILE__, __LINE__, "not logged: \"%s\"", testCase.logged);
	}
	test_clear_context();
}


// Logical partitions belong inside their extended partition (sectors 2048
// to 10240 here), as primaries belong inside the disk: one that runs past its
// end is shortened, one that starts beyond it is dropped alone, and a link to
// a record beyond it ends the chain. The primary at sector 12288 stays.
TEST(IntelChain, LogicalPartitionsStayInsideTheirExtendedPartition)
{
	struct Case {
		const char* name;
		uint32 lastStart;		// of the fourth logical, from its record
		uint32 lastSize;
		bool linkOutside;		// the third record links beyond the end
		int32 logicalCount;		// logical partitions kept
		int64 lastSectors;		// the fourth logical's size as kept
		const char* logged;
	};
	static const Case kCases[] = {
		{ "runs past the end", 10, 2000, false, 4, 10240 - 9058, NULL },
		{ "starts beyond the end", 1452, 100, false, 3, 0,
			"intel: _ParseExtended(): logical partition outside its extended "
			"partition, ignoring: offset: 5376000, size: 51200\n" },
		{ "starts at the end", 1192, 100, false, 3, 0,
			"intel: _ParseExtended(): logical partition outside its extended "
			"partition, ignoring: offset: 5242880, size: 51200\n" },
		{ "a link beyond the end", 10, 100, true, 3, 0,
			"intel: _ParseExtended(): next extended boot record outside its "
			"extended partition, ending the chain: offset: 5656576\n" },
	};
	for (const Case& testCase : kCases) {
		test_set_context("%s", testCase.name);
		start_image();
		write_sample_extended_disk(sImage, 0x0f, 4);
		int64 last = sample_record_position(3);
		write_entry(sImage, last, 0, 0x0c, testCase.lastStart,
			testCase.lastSize);
		if (testCase.linkOutside) {
			// a signed record at sector 11048, whose partition would lie
			// beyond the extended partition too
			write_entry(sImage, sample_record_position(2), 1, 0x05, 9000, 110);
			int64 outside = 11048 * (int64)kSector;
			write_entry(sImage, outside, 0, 0x83, 1, 100);
			sign_table(sImage, outside);
		}
		WatchedDisk disk(sImage, kDiskSize);
		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		scan(disk);

		expect_sample_partitions(testCase.logicalCount, testCase.lastSectors);
		if (testCase.logged != NULL && !log.Contains(testCase.logged))
			test_fail(__FILE__, __LINE__, "not logged: \"%s\"", testCase.logged);
	}
	test_clear_context();
}


// A boot sector inside a partition ends in 0xaa55 like a map, but is none.
TEST(IntelChain, NestedMapsAreRefused)
{
	start_image();
	write_entry(sImage, 0, 0, 0x0c, 2048, 2048);
	int64 bootSector = 2048 * kSector;
	sign_table(sImage, bootSector);
	write_entry(sImage, bootSector, 0, 0x83, 100, 100);
	WatchedDisk disk(sImage, kDiskSize);
	LogMark log;
	ASSERT_TRUE(log.HasRoom());
	scan(disk);

	const ExpectedPartition expected[] = {
		sectors(2048, 2048, "FAT 32-bit, LBA-mapped"),
	};
	expect_partitions(expected, TEST_CASE_COUNT(expected));
	EXPECT_TRUE(log.Contains(") unsupported nested partition\n"));
	boot::Partition* partition = (boot::Partition*)gPartitions.Head();
	ASSERT_TRUE(partition != NULL);
	EXPECT_EQ(partition->content_type, (const char*)NULL);
}


TEST(IntelChain, EmptyMapYieldsNothing)
{
	start_image();
	WatchedDisk disk(sImage, kDiskSize);
	LogMark log;
	ASSERT_TRUE(log.HasRoom());
	scan(disk);
	EXPECT_TRUE(gPartitions.IsEmpty());
	EXPECT_TRUE(log.Contains("priority: 500\n"));
}


