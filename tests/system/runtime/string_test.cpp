// The string, character, sorting and number functions of the runtime.

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "test.h"

// Checks the C string, memory and character functions against results worked out by hand or by
// simple byte loops. Short literal cases cover comparing, bounded copying, searching and character
// classes. The memory functions also run over many lengths and offsets, where a known byte pattern
// is copied and the whole array is compared, so that stray writes beside the target show up too.
TEST(String, LengthAndCompare)
{
	EXPECT_EQ(strlen(""), 0u);
	EXPECT_EQ(strlen("kelvo"), 5u);
	EXPECT_EQ(strnlen("kelvo", 3), 3u);
	EXPECT_LT(strcmp("abc", "abd"), 0);
	// Bytes compare as unsigned: 0xe9 is 233 and greater than the terminator, while as a signed
	// char it would be negative and reverse the result.
	EXPECT_GT(strcmp("abc\xe9", "abc"), 0);
	EXPECT_EQ(strncmp("abcdef", "abcxyz", 3), 0);
	EXPECT_EQ(strcasecmp("KeLvO", "kelvo"), 0);
	EXPECT_LT(strncasecmp("a", "B", 1), 0);
}


TEST(String, CopiesTerminateAndReportTheSourceLength)
{
	char buffer[8];
	// Returns the full source length, 10, though only 7 characters and the terminator fit. A
	// result not below the buffer size means truncation.
	EXPECT_EQ(strlcpy(buffer, "kelvo boot", sizeof(buffer)), 10u);
	EXPECT_STREQ(buffer, "kelvo b");
	// The buffer is already full, so the result is the length that was wanted, 7 + 1, and the text
	// stays as it is.
	EXPECT_EQ(strlcat(buffer, "x", sizeof(buffer)), 8u);
	EXPECT_STREQ(buffer, "kelvo b");
	strcpy(buffer, "ab");
	EXPECT_EQ(strlcat(buffer, "cd", sizeof(buffer)), 4u);
	EXPECT_STREQ(buffer, "abcd");

	char padded[6];
	memset(padded, 'x', sizeof(padded));
	strncpy(padded, "ab", sizeof(padded));
	EXPECT_MEMEQ(padded, "ab\0\0\0\0", 6);
}


TEST(String, MemmoveHandlesOverlapBothWays)
{
	char text[] = "0123456789";
	// The target begins inside the source, so a plain forward copy would read bytes it had already
	// overwritten.
	memmove(text + 2, text, 5);
	EXPECT_STREQ(text, "0101234789");
	char other[] = "0123456789";
	memmove(other, other + 3, 5);
	EXPECT_STREQ(other, "3456756789");
}


// The memory functions move words in the middle and bytes at the ends:
// every length across the word and loop sizes, from and to every offset
// within a word, must touch exactly the bytes asked for.
static const size_t kPatternSize = 160;

static void
fill_pattern(unsigned char* bytes)
{
	// 7 is odd, so the 160 bytes are all different modulo 256, and a byte taken from the wrong
	// place cannot look right.
	for (size_t i = 0; i < kPatternSize; i++)
		bytes[i] = (unsigned char)(i * 7 + 1);
}


TEST(String, MemoryFunctionsAtEveryLengthAndOffset)
{
	unsigned char source[kPatternSize];
	fill_pattern(source);
	for (size_t length = 0; length <= 70; length++) {
		for (size_t offset = 0; offset < 8; offset++) {
			test_set_context("length %lu, offset %lu", (unsigned long)length,
				(unsigned long)offset);
			unsigned char copied[kPatternSize];
			unsigned char expected[kPatternSize];
			memset(copied, 0xee, sizeof(copied));
			for (size_t i = 0; i < kPatternSize; i++)
				expected[i] = 0xee;
			for (size_t i = 0; i < length; i++)
				expected[offset + 3 + i] = source[offset + i];
			// The extra 3 bytes give source and target different offsets within a word.
			memcpy(copied + offset + 3, source + offset, length);
			EXPECT_MEMEQ(copied, expected, kPatternSize);

			// Works on the result of the copy without a reset, so the copied bytes past the filled
			// part must survive.
			memset(copied + offset, 0xa5, length);
			for (size_t i = 0; i < length; i++)
				expected[offset + i] = 0xa5;
			EXPECT_MEMEQ(copied, expected, kPatternSize);

			// overlapping both ways, by less than a word and by more
			static const size_t kShifts[] = { 1, 13 };
			for (size_t shift : kShifts) {
				unsigned char moved[kPatternSize];
				unsigned char original[kPatternSize];
				fill_pattern(moved);
				fill_pattern(original);
				memmove(moved + offset + shift, moved + offset, length);
				for (size_t i = 0; i < kPatternSize; i++) {
					bool inside = i >= offset + shift
						&& i < offset + shift + length;
					// Reads from the untouched copy, since the move has overwritten part of its
					// own source. The highest index used is below 7 + 13 + 70 = 90, well within
					// the array.
					expected[i] = inside ? original[i - shift] : original[i];
				}
				EXPECT_MEMEQ(moved, expected, kPatternSize);

				fill_pattern(moved);
				memmove(moved + offset, moved + offset + shift, length);
				for (size_t i = 0; i < kPatternSize; i++) {
					bool inside = i >= offset && i < offset + length;
					expected[i] = inside ? original[i + shift] : original[i];
				}
				EXPECT_MEMEQ(moved, expected, kPatternSize);
			}
		}
	}
	test_clear_context();
}


TEST(String, SearchFunctions)
{
	const char* text = "a/b//c";
	EXPECT_EQ(strchr(text, '/'), text + 1);
	EXPECT_EQ(strrchr(text, '/'), text + 4);
	// The terminator counts as part of the string and can be searched for.
	EXPECT_EQ(strchr(text, '\0'), text + 6);
	EXPECT_EQ(strchr(text, 'z'), (char*)NULL);
	EXPECT_EQ(strstr(text, "//"), text + 3);
	EXPECT_EQ(strstr(text, ""), text);
	EXPECT_EQ(strstr(text, "c/"), (char*)NULL);
	EXPECT_EQ(strspn("aab/", "ab"), 3u);
	EXPECT_EQ(strcspn("abc/d", "/"), 3u);
	EXPECT_EQ(memchr(text, 'c', 6), (void*)(text + 5));
	// The c is at index 5, just outside the first 5 bytes.
	EXPECT_EQ(memchr(text, 'c', 5), (void*)NULL);
	EXPECT_LT(memcmp("\x01", "\xff", 1), 0);
}


TEST(Characters, ClassesOfTheCLocale)
{
	EXPECT_TRUE(isspace('\t') && isspace('\r') && isspace(' '));
	EXPECT_FALSE(isspace('\0') || isspace('a'));
	EXPECT_TRUE(isxdigit('F') && isxdigit('a') && isxdigit('9'));
	EXPECT_FALSE(isxdigit('g'));
	EXPECT_EQ(toupper('q'), 'Q');
	EXPECT_EQ(tolower('Q'), 'q');
	EXPECT_EQ(tolower('['), '[');
	EXPECT_TRUE(ispunct('!') && !ispunct('a') && !ispunct(' '));
	EXPECT_FALSE(isprint(0x7f) || isprint(0xe9));
}
