// UTF-16 names as UTF-8, as GPT partition names and FAT long names are
// shown, and UTF-8 names cut to fit a buffer.

#include <string.h>

#include <boot/utf16.h>

#include "test.h"


// Converts UTF-16 names and copies UTF-8 ones into buffers of given sizes, and checks the bytes,
// the returned length and whether the name came through whole. Buffers are filled with 0x55 first,
// so a write past the given size shows in the byte behind it. The two functions count differently:
// to_utf8() includes the terminator in its result, copy_utf8() does not. Both write nothing into a
// buffer of size 0.
TEST(UTF16, ConvertEveryEncodingLengthAndStopAtUnpairedSurrogates)
{
	// Most cases give 36 units and rely on the zeros that fill the array, as the first 0 unit ends
	// a name. complete is false whenever something was left out, be it for an unpaired surrogate
	// or for lack of room; the text before that point is kept and terminated.
	static const struct {
		const char* what;
		uint16 units[36];
		size_t nameLength;
		size_t bufferSize;
		const char* expected;
		size_t result;
		bool complete;
	} kCases[] = {
		{ "ASCII up to the first 0 unit", { 'K', 'e', 'l', 'v', 'o' }, 36, 32,
			"Kelvo", 6, true },
		{ "no further than nameLength", { 'a', 'b', 'c', 'd' }, 3, 32,
			"abc", 4, true },
		{ "one-byte limit and two bytes", { 0x7f, 0x80, 0xe9, 0x7ff }, 36, 32,
			"\x7f\xc2\x80\xc3\xa9\xdf\xbf", 8, true },
		{ "three bytes", { 0x800, 0x20ac, 0xffff }, 36, 32,
			"\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf", 10, true },
		{ "a surrogate pair gives four bytes", { 'x', 0xd83d, 0xde00, 'y' },
			36, 32, "x\xf0\x9f\x98\x80y", 7, true },
		{ "the highest code point", { 0xdbff, 0xdfff }, 36, 32,
			"\xf4\x8f\xbf\xbf", 5, true },
		{ "a lone low surrogate ends it", { 'a', 0xdc00, 'b' }, 36, 32,
			"a", 2, false },
		{ "a high surrogate at the end ends it", { 'a', 0xd83d }, 2, 32,
			"a", 2, false },
		{ "a high surrogate before a 0 unit ends it", { 'a', 0xd83d, 0 }, 36,
			32, "a", 2, false },
		{ "a high surrogate before another unit ends it",
			{ 'a', 0xd83d, 'b', 'c' }, 36, 32, "a", 2, false },
		{ "two high surrogates end it", { 'a', 0xd800, 0xd800, 0xdc00 }, 36,
			32, "a", 2, false },
		{ "a one-byte buffer holds the terminator", { 'a' }, 36, 1, "", 1,
			false },
		{ "cut one byte before the end", { 'a', 'b', 'c', 'd' }, 36, 3,
			"ab", 3, false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		char buffer[40];
		memset(buffer, 0x55, sizeof(buffer));
		// Starts as the opposite of what is expected, so the call has to set it.
		bool complete = !kCases[i].complete;
		EXPECT_EQ(to_utf8(kCases[i].units, kCases[i].nameLength, buffer,
			kCases[i].bufferSize, &complete), kCases[i].result);
		EXPECT_EQ(complete, kCases[i].complete);
		EXPECT_STREQ(buffer, kCases[i].expected);
		EXPECT_EQ((uint8)buffer[kCases[i].bufferSize], 0x55);
	}
	test_clear_context();
}


// A name cut to fit the buffer ends with the last whole character, so that
// it stays valid UTF-8.
TEST(UTF16, ANameIsCutAtACharacterBoundary)
{
	// 32 bytes leave 31 for text: 15 characters of two bytes take 30, 10 of three take 30, and 7
	// of four take 28. One more would not fit in any of them.
	static const struct {
		const char* what;
		uint16 unit;			// repeated
		uint16 second;			// 0, or the low half of a pair
		size_t count;			// characters given
		size_t sequence;		// bytes of each
		size_t kept;			// characters that fit into 32 bytes
	} kCases[] = {
		{ "36 two-byte characters", 0xe9, 0, 36, 2, 15 },
		{ "36 three-byte characters", 0x20ac, 0, 36, 3, 10 },
		{ "eleven CJK characters", 0x4e2d, 0, 11, 3, 10 },
		{ "ten CJK characters", 0x4e2d, 0, 10, 3, 10 },
		{ "eight surrogate pairs", 0xd83d, 0xde00, 8, 4, 7 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		// Zeros behind the last character end the shorter names. The names of 36 characters fill
		// the array and end by the count instead.
		uint16 units[36] = {};
		size_t unitCount = 0;
		for (size_t j = 0; j < kCases[i].count; j++) {
			units[unitCount++] = kCases[i].unit;
			if (kCases[i].second != 0)
				units[unitCount++] = kCases[i].second;
		}
		char expected[64];
		bool complete = true;
		// Converts the first character alone, two units if it is a pair, to get the bytes that
		// each kept character must equal. The 1 taken off is the terminator.
		size_t expectedLength = to_utf8(units, kCases[i].second != 0 ? 2 : 1,
			expected, sizeof(expected), &complete) - 1;
		EXPECT_TRUE(complete);
		EXPECT_EQ(expectedLength, kCases[i].sequence);

		char buffer[33];
		memset(buffer, 0x55, sizeof(buffer));
		size_t kept = kCases[i].kept * kCases[i].sequence;
		EXPECT_EQ(to_utf8(units, 36, buffer, 32, &complete), kept + 1);
		// True for the ten CJK characters only: their 30 bytes and the terminator fit.
		EXPECT_EQ(complete, kCases[i].kept == kCases[i].count);
		for (size_t j = 0; j < kept; j += kCases[i].sequence)
			EXPECT_MEMEQ(buffer + j, expected, kCases[i].sequence);
		// The terminator follows the last whole character directly, with no part of the next one
		// between.
		EXPECT_EQ(buffer[kept], '\0');
		EXPECT_EQ((uint8)buffer[32], 0x55);
	}
	test_clear_context();
}


TEST(UTF16, AnEmptyBufferGetsNothing)
{
	static const uint16 kName[] = { 'a', 'b' };
	char buffer = 'x';
	// Result 0 means not even a terminator was stored. A buffer of one byte gives 1 instead.
	EXPECT_EQ(to_utf8(kName, 2, &buffer, 0), 0);
	EXPECT_EQ(buffer, 'x');
}


TEST(UTF8, CopiesWholeCharactersOnly)
{
	// The size includes the terminator. "Caf\xc3\xa9" is 5 bytes long and needs 6; with 5 there is
	// room for half of the last character, so all of it is dropped.
	static const struct {
		const char* text;
		size_t bufferSize;
		const char* expected;
	} kCases[] = {
		{ "abc", 4, "abc" },
		{ "abcd", 4, "abc" },
		{ "Caf\xc3\xa9", 6, "Caf\xc3\xa9" },
		{ "Caf\xc3\xa9", 5, "Caf" },
		{ "\xe4\xb8\xad\xe6\x96\x87.txt", 6, "\xe4\xb8\xad" },
		{ "\xe4\xb8\xad\xe6\x96\x87.txt", 7, "\xe4\xb8\xad\xe6\x96\x87" },
		{ "x\xf0\x9f\x98\x80", 5, "x" },
		{ "x\xf0\x9f\x98\x80", 6, "x\xf0\x9f\x98\x80" },
		{ "\xe4\xb8\xad", 3, "" },
		{ "a", 1, "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\" into %zu", kCases[i].text,
			kCases[i].bufferSize);
		char buffer[16];
		memset(buffer, 0x55, sizeof(buffer));
		EXPECT_EQ(copy_utf8(buffer, kCases[i].text, kCases[i].bufferSize),
			strlen(kCases[i].expected));
		EXPECT_STREQ(buffer, kCases[i].expected);
		EXPECT_EQ((uint8)buffer[kCases[i].bufferSize], 0x55);
	}
	test_clear_context();

	char untouched = 'x';
	// Without room for a terminator the destination is left alone.
	EXPECT_EQ(copy_utf8(&untouched, "abc", 0), 0);
	EXPECT_EQ(untouched, 'x');
}
