// The GPT module's helpers: the CRC-32 that guards the table, the UTF-16
// name conversion and the partition-type names.

#include <string.h>

#include <partitioning_systems/crc32.h>
#include <partitioning_systems/gpt_partition_types.h>
#include <partitioning_systems/utf16_conversion.h>

#include "test.h"


TEST(GPTCRC32, MatchesTheStandardCheckValues)
{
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


TEST(GPTNames, ConvertEveryEncodingLengthAndStopAtUnpairedSurrogates)
{
	static const struct {
		const char* what;
		uint16 units[36];
		size_t nameLength;
		size_t bufferSize;
		const char* expected;
		size_t result;
	} kCases[] = {
		{ "ASCII up to the first 0 unit", { 'K', 'e', 'l', 'v', 'o' }, 36, 32,
			"Kelvo", 6 },
		{ "no further than nameLength", { 'a', 'b', 'c', 'd' }, 3, 32,
			"abc", 4 },
		{ "one-byte limit and two bytes", { 0x7f, 0x80, 0xe9, 0x7ff }, 36, 32,
			"\x7f\xc2\x80\xc3\xa9\xdf\xbf", 8 },
		{ "three bytes", { 0x800, 0x20ac, 0xffff }, 36, 32,
			"\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf", 10 },
		{ "a surrogate pair gives four bytes", { 'x', 0xd83d, 0xde00, 'y' },
			36, 32, "x\xf0\x9f\x98\x80y", 7 },
		{ "the highest code point", { 0xdbff, 0xdfff }, 36, 32,
			"\xf4\x8f\xbf\xbf", 5 },
		{ "a lone low surrogate ends it", { 'a', 0xdc00, 'b' }, 36, 32,
			"a", 2 },
		{ "a high surrogate at the end ends it", { 'a', 0xd83d }, 2, 32,
			"a", 2 },
		{ "a high surrogate before a 0 unit ends it", { 'a', 0xd83d, 0 }, 36,
			32, "a", 2 },
		{ "a high surrogate before another unit ends it",
			{ 'a', 0xd83d, 'b', 'c' }, 36, 32, "a", 2 },
		{ "two high surrogates end it", { 'a', 0xd800, 0xd800, 0xdc00 }, 36,
			32, "a", 2 },
		{ "a one-byte buffer holds the terminator", { 'a' }, 36, 1, "", 1 },
		{ "cut one byte before the end", { 'a', 'b', 'c', 'd' }, 36, 3,
			"ab", 3 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		char buffer[40];
		memset(buffer, 0x55, sizeof(buffer));
		EXPECT_EQ(to_utf8(kCases[i].units, kCases[i].nameLength, buffer,
			kCases[i].bufferSize), kCases[i].result);
		EXPECT_STREQ(buffer, kCases[i].expected);
		EXPECT_EQ((uint8)buffer[kCases[i].bufferSize], 0x55);
	}
	test_clear_context();
}


TEST(GPTNames, ThirtySixNonASCIICharactersAreCutInsideASequence)
{
	uint16 twoByte[36];
	uint16 threeByte[36];
	for (int i = 0; i < 36; i++) {
		twoByte[i] = 0xe9;
		threeByte[i] = 0x20ac;
	}

	// 15 whole sequences and the first byte of the 16th
	char buffer[33];
	memset(buffer, 0x55, sizeof(buffer));
	EXPECT_EQ(to_utf8(twoByte, 36, buffer, 32), 32);
	for (int i = 0; i < 30; i += 2) {
		EXPECT_EQ((uint8)buffer[i], 0xc3);
		EXPECT_EQ((uint8)buffer[i + 1], 0xa9);
	}
	EXPECT_EQ((uint8)buffer[30], 0xc3);
	EXPECT_EQ(buffer[31], '\0');
	EXPECT_EQ((uint8)buffer[32], 0x55);

	// 10 whole sequences and one byte of the 11th
	EXPECT_EQ(to_utf8(threeByte, 36, buffer, 32), 32);
	EXPECT_EQ(memcmp(buffer + 27, "\xe2\x82\xac\xe2", 5), 0);
}


TEST(GPTNames, AnEmptyBufferGetsNothing)
{
	static const uint16 kName[] = { 'a', 'b' };
	char buffer = 'x';
	EXPECT_EQ(to_utf8(kName, 2, &buffer, 0), 0);
	EXPECT_EQ(buffer, 'x');
}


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
