// The firmware's memory map read as outside input: descriptor sizes and
// entries that cannot be trusted are refused, each with a log line.

#include <stdio.h>
#include <string.h>

#include <boot/platform.h>
#include <efi/memory_map.h>
#include <generic/debug_log.h>

#include "test.h"

namespace {

const char*
log_since(size_t position)
{
	return platform_debug_get_log_buffer(NULL) + position;
}

}	// namespace


TEST(EFIMemoryMap, DescriptorSizes)
{
	struct Case {
		size_t descriptorSize;
		size_t mapSize;
		bool usable;
		size_t count;
	};
	const Case kCases[] = {
		{ 40, 400, true, 10 },
		{ 48, 480, true, 10 },
		// a map size that is not a whole number of descriptors: the whole
		// ones count
		{ 48, 500, true, 10 },
		{ 0, 400, false, 0 },
		{ 32, 400, false, 0 },
		{ 44, 440, false, 0 },
		{ 40, 0, true, 0 },
		// larger than the map: no entry, never a read beyond it
		{ 4096, 400, false, 0 },
	};
	static uint8 buffer[4096];
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& c = kCases[i];
		test_set_context("descriptor size %zu, map %zu", c.descriptorSize,
			c.mapSize);
		MemoryMap map(buffer, c.mapSize, c.descriptorSize);
		EXPECT_EQ(map.IsUsable(), c.usable);
		EXPECT_EQ(map.Count(), c.count);
		EXPECT_TRUE(map.EntryAt(c.count) == NULL);
	}
	test_clear_context();

	size_t position = debug_log_position();
	MemoryMap(buffer, 400, 32).ReportSkippedEntries();
	EXPECT_STREQ(log_since(position), "efi: memory map with descriptor size "
		"32: no entries can be read\n");
}


// Entries lie descriptorSize bytes apart; bad ones are skipped and named.
TEST(EFIMemoryMap, HostileEntries)
{
	const size_t kStride = 56;
	struct Case {
		uint64 start;
		uint64 pages;
		bool accepted;
		const char* fault;
	};
	const Case kCases[] = {
		{ 0x100000, 16, true, NULL },
		{ 0x100000, 0, false, "no pages" },
		{ 0x100800, 1, false, "start not page-aligned" },
		{ 0xffffffffffffe000ULL, 1, true, NULL },
		// an end of exactly 2^64 has no 64-bit value either
		{ 0xfffffffffffff000ULL, 1, false, "end beyond 2^64" },
		{ 0x1000, 0x0010000000000000ULL, false, "end beyond 2^64" },
	};
	static uint8 buffer[kStride * TEST_CASE_COUNT(kCases)];
	memset(buffer, 0xee, sizeof(buffer));
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		efi_memory_descriptor entry = {};
		entry.Type = EfiConventionalMemory;
		entry.PhysicalStart = kCases[i].start;
		entry.NumberOfPages = kCases[i].pages;
		memcpy(buffer + i * kStride, &entry, sizeof(entry));
	}

	MemoryMap map(buffer, sizeof(buffer), kStride);
	ASSERT_EQ(map.Count(), TEST_CASE_COUNT(kCases));
	size_t position = debug_log_position();
	map.Dump();
	const char* log = log_since(position);
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& c = kCases[i];
		test_set_context("entry %zu", i);
		const efi_memory_descriptor* entry = map.EntryAt(i);
		EXPECT_EQ(entry != NULL, c.accepted);
		if (entry != NULL)
			EXPECT_EQ(entry->PhysicalStart, c.start);
		char line[160];
		snprintf(line, sizeof(line), "efi: memory map entry %zu skipped: %s",
			i, c.fault != NULL ? c.fault : "");
		EXPECT_EQ(strstr(log, line) != NULL, !c.accepted);
	}
	test_clear_context();
	const char* line = strstr(log, "  phys: ");
	ASSERT_TRUE(line != NULL);
	EXPECT_MEMEQ(line, "  phys: 0x00100000-0x00110000, virt: "
		"0x00000000-0x00010000, type: EfiConventionalMemory (0x7), attr: 0\n",
		99);
}


TEST(EFIMemoryMap, TypeNames)
{
	EXPECT_STREQ(memory_type_name(0), "EfiReservedMemoryType");
	EXPECT_STREQ(memory_type_name(7), "EfiConventionalMemory");
	EXPECT_STREQ(memory_type_name(14), "EfiPersistentMemory");
	EXPECT_STREQ(memory_type_name(15), "unknown");
	EXPECT_STREQ(memory_type_name(0x80000000), "unknown");
}
