// zlib's CRC-32 as the loader links it: the checksum of GPT headers and
// their entry arrays, and of gzip members.

#include <zlib.h>

#include "test.h"

namespace {

// One bit at a time over the reflected polynomial, the definition the
// table-driven code must agree with.
uint32
bitwise_crc32(const uint8* data, size_t size)
{
	uint32 crc = 0xffffffff;
	for (size_t i = 0; i < size; i++) {
		crc ^= data[i];
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
	}
	return ~crc;
}

}	// namespace


TEST(CRC32, MatchesTheStandardCheckValues)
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
		EXPECT_EQ(crc32_z(0, kCases[i].data, kCases[i].length),
			kCases[i].crc);
	}
	test_clear_context();
}


// The word-wise code paths depend on where the bytes start and how many
// there are: every start within a word and lengths around the word and
// braid sizes must give the bitwise result, whole or in two pieces.
TEST(CRC32, EveryAlignmentAndLengthAgreesWithTheBitwiseDefinition)
{
	static uint8 sData[4096 + 8];
	uint32 state = 1;
	for (size_t i = 0; i < sizeof(sData); i++) {
		state = state * 1103515245 + 12345;
		sData[i] = state >> 24;
	}

	static const size_t kLengths[] = { 1, 7, 8, 9, 31, 32, 33, 63, 64, 65,
		127, 128, 129, 255, 256, 257, 1000, 4096 };
	for (size_t start = 0; start < 8; start++) {
		for (size_t i = 0; i < TEST_CASE_COUNT(kLengths); i++) {
			size_t length = kLengths[i];
			test_set_context("start %zu, length %zu", start, length);
			const uint8* data = sData + start;
			uint32 expected = bitwise_crc32(data, length);
			EXPECT_EQ(crc32_z(0, data, length), expected);
			size_t half = length / 2;
			EXPECT_EQ(crc32_z(crc32_z(0, data, half), data + half,
				length - half), expected);
		}
	}
	test_clear_context();
}
