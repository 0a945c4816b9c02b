// The GPT module's helpers: the CRC-32 that guards the table and the
// partition-type names.

#include <string.h>

#include <partitioning_systems/crc32.h>
#include <partitioning_systems/gpt_partition_types.h>

#include "test.h"


// Checks the two helpers against fixed tables of inputs and results: crc32() on byte strings from
// empty to 256 bytes, and get_partition_type() on GUIDs with and without a name. Each loop sets
// the case number as context, so that a failure can be traced to its row, and clears it at the
// end. The cases are independent of each other and can be extended in any order.
TEST(GPTCRC32, MatchesTheStandardCheckValues)
{
	// Holds every byte value once; those from 0x80 up would give negative table indexes if taken
	// as signed.
	static uint8 sCounting[256];
	for (int i = 0; i < 256; i++)
		sCounting[i] = i;
	static const uint8 kZeroes[32] = {};

	static const struct {
		const uint8* data;
		size_t length;
		uint32 crc;
	} kCases[] = {
		{ (const uint8*)"", 0, 0 },
		{ (const uint8*)"a", 1, 0xe8b7be43 },
		{ (const uint8*)"abc", 3, 0x352441c2 },
		{ (const uint8*)"123456789", 9, 0xcbf43926 },
		{ (const uint8*)"The quick brown fox jumps over the lazy dog", 43,
			0x414fa339 },
		{ kZeroes, sizeof(kZeroes), 0x190a55ad },
		{ sCounting, sizeof(sCounting), 0x29058c73 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		EXPECT_EQ(crc32(kCases[i].data, kCases[i].length), kCases[i].crc);
	}
	test_clear_context();
}


// All 16 bytes of a GUID have to match, and the all-zero type of an unused entry has no name. A
// caller has to expect NULL for both.
TEST(GPTPartitionTypes, KnownGUIDsHaveTheirNamesAndOthersNone)
{
	static const struct {
		guid type;
		const char* name;
	} kCases[] = {
		{ { 0x42465331, 0x3ba3, 0x10f1,
			{ 0x80, 0x2a, 0x4b, 0x65, 0x6c, 0x76, 0x6f, 0x21 } },
			"Be File System" },
		{ { 0xc12a7328, 0xf81f, 0x11d2,
			{ 0xba, 0x4b, 0x00, 0xa0, 0xc9, 0x3e, 0xc9, 0x3b } },
			"EFI system data" },
		{ { 0x0fc63daf, 0x8483, 0x4772,
			{ 0x8e, 0x79, 0x3d, 0x69, 0xd8, 0x47, 0x7d, 0xe4 } },
			"Linux data" },
		{ { 0xebd0a0a2, 0xb9e5, 0x4433,
			{ 0x87, 0xc0, 0x68, 0xb6, 0xb7, 0x26, 0x99, 0xc7 } },
			"Windows data" },
		{ { 0x6a898cc3, 0x1dd2, 0x11b2,
			{ 0x99, 0xa6, 0x08, 0x00, 0x20, 0x73, 0x66, 0x31 } },
			"Solaris data (ZFS)" },
		// the BFS type with its last byte changed
		{ { 0x42465331, 0x3ba3, 0x10f1,
			{ 0x80, 0x2a, 0x4b, 0x65, 0x6c, 0x76, 0x6f, 0x22 } }, NULL },
		{ {}, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		const char* name = get_partition_type(kCases[i].type);
		if (kCases[i].name == NULL)
			EXPECT_TRUE(name == NULL);
		else
			EXPECT_STREQ(name, kCases[i].name);
	}
	test_clear_context();
}
