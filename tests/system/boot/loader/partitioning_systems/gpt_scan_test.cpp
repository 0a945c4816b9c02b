// Scanning a GPT: which entries become children, where they lie, how they
// are numbered, named and typed, and what the scan logs.

#include <stdio.h>
#include <stdlib.h>

#include "gpt_test_disk.h"
#include "test.h"

using namespace gpt_test;

namespace {

// Builds small GPT disks in memory, runs the partitioning module over them and compares the
// resulting children, their texts and the log with fixed expectations. Where a ModuleRun is used,
// a Fixture supplies the image and its node, the test sets entries, and Finish() writes both
// headers with their CRCs. Identify() then has to come before Scan(), because it fills in the
// cookie that Scan() hands to the module. The nested-table test calls add_partitions_for()
// instead, so that the scanner drives the module. Both ways go through the global gPartitions,
// which a test must leave as it found it.
const size_t kDiskBlocks = 4096;


// The members depend on their order: disk and node are constructed from the memory that image
// maps, so image has to come first and be destroyed last. A ModuleRun on the node must be declared
// after the Fixture, so that it closes its descriptor while the node still exists.
struct Fixture {
	Fixture(uint32 blockSize = 512, size_t blocks = kDiskBlocks,
			uint32 entryCount = 128, uint32 entrySize = 128)
		:
		image(blocks * blockSize),
		disk(image.Data(), image.Size(), blockSize, entryCount, entrySize),
		node(image.Data(), image.Size())
	{
	}

	GuardedImage image;
	TestDisk disk;
	RecordingDisk node;
};


struct ExpectedChild {
	// The index in the GPT's array, not the position among the children: unused and rejected
	// entries leave gaps between the two.
	uint32 entry;
	int64 offset;
	int64 size;
	const char* name;
	// NULL for a type GUID the module has no name for.
	const char* type;
};


void
expect_children(const ModuleRun& run, const ExpectedChild* expected,
	int32 count)
{
	// The number of children is held twice, in the list and in the child_count field, and both
	// have to agree.
	EXPECT_EQ(run.ChildCount(), count);
	EXPECT_EQ(run.Device()->child_count, count);
	// Bounded by both counts, so that a scan yielding too few children is reported above and not
	// followed by a look at a child that does not exist.
	for (int32 i = 0; i < count && i < run.ChildCount(); i++) {
		test_set_context("child %d", (int)i);
		boot::Partition* child = run.ChildAt(i);
		EXPECT_EQ((addr_t)child->cookie, expected[i].entry);
		EXPECT_EQ(child->offset, expected[i].offset);
		EXPECT_EQ(child->size, expected[i].size);
		EXPECT_EQ(child->block_size, run.Device()->block_size);
		// The children share the parent's header object instead of owning copies; ModuleRun
		// deletes it once.
		EXPECT_TRUE(child->content_cookie == run.Header());
		EXPECT_STREQ(child->name, expected[i].name);
		EXPECT_STREQ(child->type, expected[i].type);
	}
	test_clear_context();
}


// Each line must appear in the log, in this order; other lines may come
// between them.
bool
log_has_in_order(const char* log, const char* const* lines, int32 count)
{
	for (int32 i = 0; i < count; i++) {
		const char* found = strstr(log, lines[i]);
		if (found == NULL) {
			printf("    missing in order: %s", lines[i]);
			return false;
		}
		// Searching goes on behind the match, so one logged line cannot satisfy two expected ones
		// and a line logged too early is not found.
		log = found + strlen(lines[i]);
	}
	return true;
}


// Returns one of 16 static buffers in turn, so up to 16 results can be held at once, as a table of
// expected lines needs; the 17th call overwrites the first. Texts are cut to 159 characters.
char*
format(const char* format, ...)
{
	static char sLines[16][160];
	static int32 sNext = 0;
	char* line = sLines[sNext++ % 16];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof(sLines[0]), format, args);
	va_end(args);
	return line;
}

}	// namespace


// End blocks are inclusive: blocks 40 to 99 make 60 blocks, at offset 20480 with 30720 bytes. The
// disk has blocks 0 to 4095, so an entry may end at 4095 but not at 4096. A rejected entry is
// logged and skipped, and the scan goes on to entry 127.
TEST(GPTScan, UsedEntriesInsideTheDiskBecomeChildrenNumberedInOrder)
{
	Fixture f;
	ASSERT_TRUE(f.image.Data() != NULL);
	TestDisk& disk = f.disk;
	disk.SetEntry(0, kLinuxType, 40, 99, "root");
	// entry 1 stays unused
	disk.SetEntry(2, kBFSType, 100, 199, "Kelvo");
	// A child starting at block 0 would have the same header in its own block 1 and so contain the
	// table again.
	disk.SetEntry(3, kLinuxType, 0, 10, "recursive");
	disk.SetEntry(4, kLinuxType, 200, 9999, "too far");
	disk.SetEntry(5, kUnknownType, 200, 209, "unknown");
	// ends in the last block
	disk.SetEntry(6, kEFISystemType, 4000, 4095, "last");
	// its last block would be the one after the disk
	disk.SetEntry(7, kLinuxType, 4000, 4096, "one over");
	// Its length, 299 - 300 + 1, comes to 0 blocks, one less than the shortest valid entry, such
	// as 127 below.
	disk.SetEntry(8, kLinuxType, 300, 299, "backwards");
	// 2^55 blocks of 512 bytes end at 2^64 bytes, 0 once wrapped
	disk.SetEntry(9, kLinuxType, 300, 1ull << 55, "wrapping end");
	// 2^56 blocks of 512 bytes are 2^65 bytes, which also wrap to 0, so the range has to be
	// checked in blocks before multiplying.
	disk.SetEntry(10, kLinuxType, 1ull << 56, 1ull << 56, "wrapping start");
	disk.SetEntry(127, kLinuxType, 300, 300, "the last entry");
	disk.Finish();

	ModuleRun run(&f.node);
	ASSERT_TRUE(run.IsReady());
	ASSERT_EQ(permille(run.Identify()), 960);
	// Taken after Identify(), so that only what Scan() logs is searched.
	size_t logged = debug_log_position();
	ASSERT_EQ(run.Scan(), STATUS_OK);

	static const ExpectedChild kChildren[] = {
		{ 0, 40 * 512, 60 * 512, "root", "Linux data" },
		{ 2, 100 * 512, 100 * 512, "Kelvo", "Be File System" },
		{ 5, 200 * 512, 10 * 512, "unknown", NULL },
		{ 6, 4000 * 512, 96 * 512, "last", "EFI system data" },
		{ 127, 300 * 512, 512, "the last entry", "Linux data" },
	};
	expect_children(run, kChildren, TEST_CASE_COUNT(kChildren));

	partition_data* device = run.Device();
	// Masked, because only this flag matters here; others may be set as well.
	EXPECT_EQ(device->flags & kPartitionIsPartitioningSystem,
		kPartitionIsPartitioningSystem);
	EXPECT_EQ(device->status, 0);
	EXPECT_EQ(device->content_size, device->size);
	EXPECT_TRUE(device->content_cookie == run.Header());

	int fd = run.FD();
	const char* const kLines[] = {
		format("efi_gpt_scan_partition(cookie = %p)\n", run.Header()),
		format("NT GPT efi_gpt_scan_partition(%d, %p): 128 entries\n", fd,
			device),
		format("NT GPT efi_gpt_scan_partition(%d, %p): part 0 (root) %p\n", fd,
			device, (partition_data*)run.ChildAt(0)),
		format("NT GPT efi_gpt_scan_partition(%d, %p): part 2 (Kelvo) %p\n",
			fd, device, (partition_data*)run.ChildAt(1)),
		"efi_gpt: child partition starts at 0 (recursive entry)\n",
		"efi_gpt: child partition exceeds existing space (ends at block "
			"9999)\n",
		format("NT GPT efi_gpt_scan_partition(%d, %p): part 5 (unknown) %p\n",
			fd, device, (partition_data*)run.ChildAt(2)),
		format("NT GPT efi_gpt_scan_partition(%d, %p): part 6 (last) %p\n",
			fd, device, (partition_data*)run.ChildAt(3)),
		"efi_gpt: child partition exceeds existing space (ends at block "
			"4096)\n",
		"efi_gpt: child partition ends before it starts (blocks 300 to "
			"299)\n",
		"efi_gpt: child partition exceeds existing space (ends at block "
			"36028797018963968)\n",
		"efi_gpt: child partition exceeds existing space (ends at block "
			"72057594037927936)\n",
		format("NT GPT efi_gpt_scan_partition(%d, %p): part 127 (the last "
			"entry) %p\n", fd, device, (partition_data*)run.ChildAt(4)),
	};
	EXPECT_TRUE(log_has_in_order(log_since(logged), kLines,
		TEST_CASE_COUNT(kLines)));
}


// A name has 32 bytes with its terminator, so 31 are left for UTF-8 text. The accented letter
// takes 2 bytes: 15 of them fill 30, and a 16th would be split.
TEST(GPTScan, NamesAreCutToWholeCharactersAndAtUnpairedSurrogates)
{
	Fixture f;
	ASSERT_TRUE(f.image.Data() != NULL);
	uint16 accented[36];
	for (int i = 0; i < 36; i++)
		accented[i] = 0xe9;
	// One, four and three bytes in UTF-8: the two surrogates in the middle form a single
	// character.
	static const uint16 kWide[] = { 'K', 0xd83d, 0xde00, 0x20ac };
	// The low surrogate has no high one before it, so the name ends there and the valid letters
	// after it are dropped too.
	static const uint16 kUnpaired[] = { 'a', 'b', 0xdc00, 'c', 'd' };
	// Uses all 36 units, leaving no terminating zero in the entry; the reader has to stop by
	// count. Of the 36 letters and digits 31 fit.
	static const uint16 kFull[36] = { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
		'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
		'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9' };
	for (uint32 i = 0; i < 4; i++)
		f.disk.SetEntry(i, kLinuxType, 40 + i, 40 + i);
	f.disk.SetNameUnits(0, accented, 36);
	f.disk.SetNameUnits(1, kWide, 4);
	f.disk.SetNameUnits(2, kUnpaired, 5);
	f.disk.SetNameUnits(3, kFull, 36);
	f.disk.Finish();

	ModuleRun run(&f.node);
	ASSERT_TRUE(run.IsReady());
	ASSERT_EQ(permille(run.Identify()), 960);
	ASSERT_EQ(run.Scan(), STATUS_OK);
	ASSERT_EQ(run.ChildCount(), 4);

	// 15 whole characters: the 16th does not fit
	char expected[32];
	for (int i = 0; i < 30; i += 2)
		memcpy(expected + i, "\xc3\xa9", 2);
	expected[30] = '\0';
	EXPECT_STREQ(run.ChildAt(0)->name, expected);
	EXPECT_STREQ(run.ChildAt(1)->name, "K\xf0\x9f\x98\x80\xe2\x82\xac");
	EXPECT_STREQ(run.ChildAt(2)->name, "ab");
	EXPECT_STREQ(run.ChildAt(3)->name, "abcdefghijklmnopqrstuvwxyz01234");
}


// With 256-byte entries, a scan stepping by 128 would take the second half of entry 0 for entry 1
// and find it unused. An array of no entries is still a valid table, which scans to no children.
TEST(GPTScan, EntriesAreSteppedThroughByTheirSize)
{
	static const struct {
		uint32 entryCount;
		uint32 entrySize;
		int32 children;
	} kCases[] = {
		{ 64, 256, 3 },
		{ 3, 128, 3 },
		{ 0, 128, 0 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		Fixture f(512, kDiskBlocks, kCases[i].entryCount, kCases[i].entrySize);
		ASSERT_TRUE(f.image.Data() != NULL);
		// The first bound keeps SetEntry() inside arrays of fewer than three entries.
		for (uint32 entry = 0; entry < kCases[i].entryCount && entry < 3;
				entry++) {
			f.disk.SetEntry(entry, kLinuxType, 100 * (entry + 1),
				100 * (entry + 1) + 9);
		}
		f.disk.Finish();

		ModuleRun run(&f.node);
		ASSERT_TRUE(run.IsReady());
		ASSERT_EQ(permille(run.Identify()), 960);
		ASSERT_EQ(run.Scan(), STATUS_OK);
		ASSERT_EQ(run.ChildCount(), kCases[i].children);
		for (int32 child = 0; child < kCases[i].children; child++)
			EXPECT_EQ(run.ChildAt(child)->offset, 100 * (child + 1) * 512);
	}
	test_clear_context();
}


// The 16384 bytes of entries take only 4 blocks here, 2 to 5, so block 6 is the first usable one.
// The disk has 256 blocks: an end of 255 is accepted, 256 is not.
TEST(GPTScan, BlocksOf4096Bytes)
{
	Fixture f(4096, 256);
	ASSERT_TRUE(f.image.Data() != NULL);
	f.disk.SetEntry(0, kBFSType, 6, 105, "boot");
	f.disk.SetEntry(1, kLinuxType, 106, 256, "one over");
	f.disk.SetEntry(2, kLinuxType, 106, 255, "last");
	f.disk.Finish();

	// The module takes the block size from the device, so it has to match the one the Fixture laid
	// the disk out with.
	ModuleRun run(&f.node, 4096);
	ASSERT_TRUE(run.IsReady());
	ASSERT_EQ(permille(run.Identify()), 960);
	ASSERT_EQ(run.Scan(), STATUS_OK);
	static const ExpectedChild kChildren[] = {
		{ 0, 6 * 4096, 100 * 4096, "boot", "Be File System" },
		{ 2, 106 * 4096, 150 * 4096, "last", "Linux data" },
	};
	expect_children(run, kChildren, TEST_CASE_COUNT(kChildren));
}


// Unlike an entry that is out of range, a failed creation makes Scan() return an error. The logged
// index is that of the entry, 2, though no child came before it.
TEST(GPTScan, AChildThatCannotBeCreatedEndsTheScan)
{
	Fixture f;
	ASSERT_TRUE(f.image.Data() != NULL);
	f.disk.SetEntry(2, kLinuxType, 40, 49);
	f.disk.Finish();
	ModuleRun run(&f.node);
	ASSERT_TRUE(run.IsReady());
	ASSERT_EQ(permille(run.Identify()), 960);

	// a parent the scanner cannot find
	gPartitions.Remove(run.Device());
	size_t logged = debug_log_position();
	EXPECT_EQ(run.Scan(), STATUS_ERROR);
	// Put back before the ModuleRun is destroyed, as its destructor removes the device from this
	// list.
	gPartitions.Insert(run.Device());
	EXPECT_TRUE(strstr(log_since(logged),
		"efi_gpt: Creating child at index 2 failed\n") != NULL);
	EXPECT_EQ(run.ChildCount(), 0);
}


TEST(GPTScan, TheScannerSplitsNestedTablesAtAbsoluteOffsets)
{
	// ModuleRun's constructor does this elsewhere; this test has none.
	ensure_heap();
	uint8* data = (uint8*)calloc(kDiskBlocks, 512);
	ASSERT_TRUE(data != NULL);
	TestDisk outer(data, kDiskBlocks * 512, 512);
	outer.SetEntry(0, kLinuxType, 40, 99, "data");
	outer.SetEntry(1, kUnknownType, 1000, 1999, "nest");
	outer.Finish();
	// The inner disk is blocks 1000 to 1999 of the outer one. Its constructor clears just that
	// range, which lies clear of the outer tables. Its blocks count from its own start, so its
	// entry at block 100 has to come out at 1100.
	TestDisk inner(data + 1000 * 512, 1000 * 512, 512);
	inner.SetEntry(4, kBFSType, 100, 199, "inner");
	inner.Finish();
	MemoryDisk disk(data, kDiskBlocks * 512, "nested");

	size_t logged = debug_log_position();
	EXPECT_EQ(add_partitions_for(&disk, false), STATUS_OK);
	EXPECT_TRUE(strstr(log_since(logged), "  priority: 960\n") != NULL);

	// the inner table's child comes before the partition that holds it
	static const ExpectedChild kPartitions[] = {
		{ 0, 40 * 512, 60 * 512, "data", "Linux data" },
		{ 4, 1100 * 512, 100 * 512, "inner", "Be File System" },
		{ 1, 1000 * 512, 1000 * 512, "nest", NULL },
	};
	EXPECT_EQ(gPartitions.Count(), TEST_CASE_COUNT(kPartitions));
	int32 index = 0;
	// Takes every partition off the list and deletes it, surplus ones included, so that the next
	// test starts with an empty list.
	while (Node* node = gPartitions.RemoveHead()) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (index < (int32)TEST_CASE_COUNT(kPartitions)) {
			test_set_context("partition %d", (int)index);
			const ExpectedChild& expected = kPartitions[index];
			EXPECT_EQ((addr_t)partition->cookie, expected.entry);
			EXPECT_EQ(partition->offset, expected.offset);
			EXPECT_EQ(partition->size, expected.size);
			EXPECT_STREQ(partition->name, expected.name);
			EXPECT_STREQ(partition->type, expected.type);
			// Only the partition holding the inner table has recognized content.
			EXPECT_STREQ(partition->content_type,
				index == 2 ? "GUID Partition Map" : NULL);
		}
		index++;
		delete partition;
	}
	test_clear_context();
	free(data);
}


TEST(GPTScan, TheModuleRecord)
{
	const partition_module_info& module = gEFIPartitionModule;
	EXPECT_STREQ(module.module.name, "partitioning_systems/efi_gpt/v1");
	EXPECT_STREQ(module.short_name, "gpt");
	EXPECT_STREQ(module.pretty_name, "GUID Partition Map");
	EXPECT_EQ(module.flags, 0xef098);
	EXPECT_EQ(module.module.std_ops(kModuleInit), STATUS_OK);
	EXPECT_EQ(module.module.std_ops(kModuleUninit), STATUS_OK);
	// An operation that is neither init nor uninit is refused.
	EXPECT_EQ(module.module.std_ops(3), STATUS_ERROR);
	// With no hook to free the cookie, ModuleRun has to delete the header itself.
	EXPECT_TRUE(module.free_partition_cookie == NULL);
}
