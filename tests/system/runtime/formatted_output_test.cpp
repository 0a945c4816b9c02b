// The formatter: conversions, flags, lengths, limits and the result.

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "test.h"

namespace {

// Must exceed the length of each expected text by at least one, as check_format() also looks at
// the byte behind the NUL of the shortened output.
const size_t kLargeSize = 512;


// Formats once into a large buffer, once with vsprintf and once into a buffer
// one byte too short; all three must agree with the expected text and return
// its length.
void
check_format(int line, const char* expected, const char* format, ...)
{
	// The checks below all run in this one function, so the caller's line is what identifies the
	// case that failed.
	test_set_context("line %d, format \"%s\"", line, format);
	int length = strlen(expected);
	va_list args;
	va_start(args, format);

	char large[kLargeSize];
	va_list copy;
	// A formatter uses up the argument list it is given. Each of the three runs therefore works on
	// its own copy, and args itself stays at the first argument until va_end().
	va_copy(copy, args);
	EXPECT_EQ(vsnprintf(large, sizeof(large), format, copy), length);
	va_end(copy);
	EXPECT_STREQ(large, expected);

	char unlimited[kLargeSize];
	va_copy(copy, args);
	EXPECT_EQ(vsprintf(unlimited, format, copy), length);
	va_end(copy);
	EXPECT_STREQ(unlimited, expected);

	// An empty text has no buffer that is one byte too short: the size would be 0, and not even a
	// NUL could be stored.
	if (length > 0) {
		char shortBuffer[kLargeSize];
		memset(shortBuffer, 'x', sizeof(shortBuffer));
		va_copy(copy, args);
		// With size length there is room for length - 1 characters and the NUL, but the full
		// length is returned. For "-42" the buffer gets "-4", the result is 3, and the byte at
		// index 3 keeps its 'x'.
		EXPECT_EQ(vsnprintf(shortBuffer, length, format, copy), length);
		va_end(copy);
		EXPECT_MEMEQ(shortBuffer, expected, length - 1);
		EXPECT_EQ(shortBuffer[length - 1], '\0');
		EXPECT_EQ(shortBuffer[length], 'x');
	}

	va_end(args);
	test_clear_context();
}

// Passes on the line of the check. The function carries no format attribute, so the compiler lets
// through the deliberate mismatches between format and arguments.
#define CHECK_FORMAT(expected, ...) \
	check_format(__LINE__, expected, __VA_ARGS__)


// snprintf without the compiler's format checks, for formats it would reject.
int
unchecked_snprintf(char* buffer, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vsnprintf(buffer, size, format, args);
	va_end(args);
	return result;
}

}	// namespace


TEST(FormattedOutput, SignedDecimalWithFlagsAndWidth)
{
	CHECK_FORMAT("0", "%d", 0);
	CHECK_FORMAT("-42", "%d", -42);
	CHECK_FORMAT("-42", "%i", -42);
	// The sign counts towards the width: two spaces and three characters make 5.
	CHECK_FORMAT("  -42", "%5d", -42);
	CHECK_FORMAT("42   |", "%-5d|", 42);
	// Zeroes go between the sign and the digits.
	CHECK_FORMAT("-0042", "%05d", -42);
	CHECK_FORMAT("00042", "%05d", 42);
	CHECK_FORMAT("+42", "%+d", 42);
	CHECK_FORMAT("+0", "%+d", 0);
	CHECK_FORMAT("-42", "%+d", -42);
	CHECK_FORMAT(" 42", "% d", 42);
	CHECK_FORMAT("-1", "% d", -1);
	// A plus overrides a space, whichever comes first.
	CHECK_FORMAT("+5", "%+ d", 5);
	CHECK_FORMAT("+5", "% +d", 5);
	CHECK_FORMAT("+0042", "%+05d", 42);
	CHECK_FORMAT("   42", "% 5d", 42);
	// Left alignment cancels zero padding; zeroes behind the number would change its value.
	CHECK_FORMAT("42   |", "%-05d|", 42);
	CHECK_FORMAT("+42  |", "%-+05d|", 42);
	CHECK_FORMAT("42", "%1d", 42);
	CHECK_FORMAT("2147483647", "%d", INT_MAX);
	CHECK_FORMAT("-2147483648", "%d", INT_MIN);
	// The 32 bits of -1 are read as unsigned, giving 2^32 - 1.
	CHECK_FORMAT("4294967295", "%u", -1);
	CHECK_FORMAT("3000000000", "%u", 3000000000u);
}


TEST(FormattedOutput, PrecisionIsTheMinimumDigitCount)
{
	CHECK_FORMAT("007", "%.3d", 7);
	CHECK_FORMAT("-007", "%.3d", -7);
	// The precision makes three digits, the sign a fourth character, and the width adds two
	// spaces.
	CHECK_FORMAT("  -007", "%6.3d", -7);
	CHECK_FORMAT("007   |", "%-6.3d|", 7);
	// Zero padding fills the width even when a precision is given.
	CHECK_FORMAT("000007", "%06.3d", 7);
	CHECK_FORMAT("12345", "%.3d", 12345);
	// Standard C prints nothing for a zero with precision 0, but this formatter keeps one digit. A
	// point without a number means precision 0 as well.
	CHECK_FORMAT("0", "%.0d", 0);
	CHECK_FORMAT("5", "%.d", 5);
	// The prefix does not count as digits: four digits follow the 0x.
	CHECK_FORMAT("0x00ff", "%#.4x", 255);
	CHECK_FORMAT("0017", "%.4o", 15);
}


TEST(FormattedOutput, OctalAndHexadecimal)
{
	CHECK_FORMAT("10", "%o", 8);
	CHECK_FORMAT("010", "%#o", 8);
	// The prefix is added to a zero too, giving "00" here and "0x0" below, where standard C prints
	// a lone 0.
	CHECK_FORMAT("00", "%#o", 0);
	CHECK_FORMAT("37777777777", "%o", -1);
	CHECK_FORMAT("ff", "%x", 255);
	CHECK_FORMAT("FF", "%X", 255);
	CHECK_FORMAT("0xff", "%#x", 255);
	CHECK_FORMAT("0XFF", "%#X", 255);
	CHECK_FORMAT("0XABCDEF", "%#X", 0xabcdef);
	CHECK_FORMAT("0x0", "%#x", 0);
	// The prefix is part of the width, so 0xff needs four spaces to reach 8. With zero padding the
	// fill moves behind the prefix, as in the next case.
	CHECK_FORMAT("    0xff", "%#8x", 255);
	CHECK_FORMAT("0x0000ff", "%#08x", 255);
	CHECK_FORMAT("0xff    |", "%-#8x|", 255);
	CHECK_FORMAT("  0377", "%#6o", 255);
	CHECK_FORMAT("000377", "%#06o", 255);
	CHECK_FORMAT("ffffffff", "%x", -1);
	CHECK_FORMAT("deadbeef", "%x", 0xdeadbeefu);
	// Signs belong to signed conversions only.
	CHECK_FORMAT("ff", "%+x", 255);
	CHECK_FORMAT("42", "% u", 42);
}


TEST(FormattedOutput, LengthModifiersReadTheirWidth)
{
	// 'h': 16 bits, sign-extended for 'd' and 'i', zero-extended otherwise.
	CHECK_FORMAT("-32768", "%hd", 0x18000);
	// The low 16 bits are all set, which is -1 as a signed value and 65535 as an unsigned one.
	CHECK_FORMAT("-1", "%hi", 0xffff);
	CHECK_FORMAT("65535", "%hu", -1);
	CHECK_FORMAT("2345", "%hx", 0x12345);
	CHECK_FORMAT("177777", "%ho", -1);
	// For "hh" only the low 8 bits count: 0x1ff leaves 0xff, which is -1 signed and 255 unsigned.
	CHECK_FORMAT("-1", "%hhd", 0x1ff);
	CHECK_FORMAT("255", "%hhu", 0x1ff);
	CHECK_FORMAT("7f", "%hhx", 0x37f);

	// Without a length only 32 bits are read, even when 64 were passed.
	CHECK_FORMAT("10", "%x", 0xffffffff00000010ull);
	// The low half is 0xffffffff, so this is -1; the high half must not show.
	CHECK_FORMAT("-1", "%d", 0x12345678ffffffffull);

	// 'l', "ll", 'L', 'z', 'j' and 't': 64 bits.
	CHECK_FORMAT("-1", "%ld", -1L);
	CHECK_FORMAT("18446744073709551615", "%lu", ULONG_MAX);
	CHECK_FORMAT("ffffffffffffffff", "%lx", -1L);
	CHECK_FORMAT("-9223372036854775808", "%lld", LLONG_MIN);
	CHECK_FORMAT("9223372036854775807", "%lli", LLONG_MAX);
	// Standard C defines 'L' for floating-point conversions only, but here it works like "ll" on
	// integers.
	CHECK_FORMAT("-9223372036854775808", "%Ld", LLONG_MIN);
	CHECK_FORMAT("fedcba9876543210", "%llx", 0xfedcba9876543210ull);
	CHECK_FORMAT("FEDCBA9876543210", "%LX", 0xfedcba9876543210ull);
	CHECK_FORMAT("0x100000000", "%#llx", 0x100000000ull);
	CHECK_FORMAT("1777777777777777777777", "%llo", ULLONG_MAX);
	CHECK_FORMAT("01777777777777777777777", "%#llo", ULLONG_MAX);
	CHECK_FORMAT("1099511627776", "%zu", (size_t)1 << 40);
	CHECK_FORMAT("-5", "%zd", (ssize_t)-5);
	CHECK_FORMAT("-8589934592", "%jd", (intmax_t)-8589934592ll);
	CHECK_FORMAT("8589934592", "%td", (ptrdiff_t)8589934592ll);
	// This number takes 20 characters, so a width of 22 adds two spaces, or two zeroes behind the
	// sign in the next case. Its magnitude, 2^63, does not fit a signed 64-bit integer, which
	// makes it the edge case for negation.
	CHECK_FORMAT("  -9223372036854775808", "%22lld", LLONG_MIN);
	CHECK_FORMAT("-009223372036854775808", "%022lld", LLONG_MIN);
	CHECK_FORMAT("+9223372036854775807", "%+lld", LLONG_MAX);
}


TEST(FormattedOutput, StarWidthAndPrecision)
{
	CHECK_FORMAT("   42", "%*d", 5, 42);
	// A negative width from an argument means left alignment with its absolute value.
	CHECK_FORMAT("42   |", "%*d|", -5, 42);
	CHECK_FORMAT("42   |", "%-*d|", -5, 42);
	// A negative width cancels zero padding too.
	CHECK_FORMAT("42   |", "%0*d|", -5, 42);
	CHECK_FORMAT("0042", "%.*d", 4, 42);
	// For an integer a negative precision counts as none given.
	CHECK_FORMAT("42", "%.*d", -3, 42);
	CHECK_FORMAT("   005", "%*.*d", 6, 3, 5);
	CHECK_FORMAT("ab", "%.*s", 2, "abcdef");
	// For a string a negative precision prints nothing, unlike standard C, which would ignore it
	// and print "abc".
	CHECK_FORMAT("", "%.*s", -1, "abc");
	CHECK_FORMAT("ab  |", "%*s|", -4, "ab");
	// The star takes an argument of its own, so the character and the 7 must still reach their
	// conversions.
	CHECK_FORMAT("  x|7", "%*c|%d", 3, 'x', 7);
}


TEST(FormattedOutput, CharactersAndStrings)
{
	CHECK_FORMAT("A", "%c", 'A');
	// Only the low byte is printed: 0x141 becomes 0x41, an 'A'.
	CHECK_FORMAT("A", "%c", 0x141);
	CHECK_FORMAT("  x|", "%3c|", 'x');
	CHECK_FORMAT("x  |", "%-3c|", 'x');
	// Characters and strings are padded with spaces even under the 0 flag.
	CHECK_FORMAT("  x", "%03c", 'x');
	CHECK_FORMAT("abc", "%s", "abc");
	CHECK_FORMAT("", "%s", "");
	CHECK_FORMAT("abc", "%.3s", "abcdef");
	CHECK_FORMAT("ab", "%.10s", "ab");
	CHECK_FORMAT("", "%.s", "abc");
	// A null string prints as this text, to which precision and width then apply as to any other
	// string.
	CHECK_FORMAT("<NULL>", "%s", (const char*)NULL);
	CHECK_FORMAT("<N", "%.2s", (const char*)NULL);
	CHECK_FORMAT("  <NULL>", "%8s", (const char*)NULL);
	CHECK_FORMAT("     abc|", "%8s|", "abc");
	CHECK_FORMAT("abc     |", "%-8s|", "abc");
	CHECK_FORMAT("      ab", "%08s", "ab");
	CHECK_FORMAT("   ab|", "%5.2s|", "abcdef");
	CHECK_FORMAT("a-b-c", "%s-%s-%s", "a", "b", "c");

	// The precision bounds the read: the array has no NUL.
	static const char kUnterminated[3] = { 'x', 'y', 'z' };
	CHECK_FORMAT("xyz|", "%.3s|", kUnterminated);

	char buffer[8];
	memset(buffer, 'x', sizeof(buffer));
	// The NUL character counts as output, so the result is 3. A string comparison would stop at
	// it, hence the check of all 8 bytes, which also shows that nothing is written behind the
	// terminator.
	EXPECT_EQ(snprintf(buffer, sizeof(buffer), "a%cb", '\0'), 3);
	EXPECT_MEMEQ(buffer, "a\0b\0xxxx", 8);
}


TEST(FormattedOutput, Pointers)
{
	// Without a width a pointer gets all 16 digits, 18 characters with the prefix.
	CHECK_FORMAT("0x0000000000001234", "%p", (void*)0x1234);
	CHECK_FORMAT("0x0000000000000000", "%p", (void*)NULL);
	CHECK_FORMAT("0xffffffff82000000", "%p", (void*)0xffffffff82000000ull);
	CHECK_FORMAT("0x0000000000001234", "%#p", (void*)0x1234);
	CHECK_FORMAT("0x0000000000001234|", "%-p|", (void*)0x1234);
	// A width replaces the default of 16 digits: the number shrinks to its significant digits and
	// is then padded. With width 1 below, nothing is left to pad.
	CHECK_FORMAT("    0x1234", "%10p", (void*)0x1234);
	CHECK_FORMAT("0x1234    |", "%-10p|", (void*)0x1234);
	CHECK_FORMAT("0x00001234", "%010p", (void*)0x1234);
	CHECK_FORMAT("0x1234", "%1p", (void*)0x1234);
	CHECK_FORMAT("[0x00000000000000ab] 7", "[%p] %d", (void*)0xab, 7);
}


TEST(FormattedOutput, FloatingPointHasAtMostThreeDecimals)
{
	CHECK_FORMAT("2.5", "%f", 2.5);
	// Zeroes at the end of the fraction are dropped, and the point goes with them if none of it
	// remains.
	CHECK_FORMAT("2", "%f", 2.0);
	// Further digits are cut off, not rounded: 3.14159 gives 3.141, and 0.0005 below gives 0.
	CHECK_FORMAT("3.141", "%f", 3.14159);
	CHECK_FORMAT("-0.25", "%f", -0.25);
	CHECK_FORMAT("0", "%f", 0.0);
	CHECK_FORMAT("0.001", "%f", 0.001);
	// Zeroes right after the point must survive: the fraction is 10 thousandths and may not come
	// out as 0.1.
	CHECK_FORMAT("0.01", "%f", 0.01);
	CHECK_FORMAT("0", "%f", 0.0005);
	CHECK_FORMAT("1.05", "%f", 1.05);
	CHECK_FORMAT("123.456", "%F", 123.456);
	CHECK_FORMAT("0.5", "%g", 0.5);
	CHECK_FORMAT("-7", "%G", -7.0);
	CHECK_FORMAT("+1.5", "%+f", 1.5);
	CHECK_FORMAT(" 1.5", "% f", 1.5);
	CHECK_FORMAT("-1.5", "%+f", -1.5);
	// The precision is ignored.
	CHECK_FORMAT("3.141", "%.1f", 3.14159);
	CHECK_FORMAT("2", "%.5f", 2.0);
	// The width pads with spaces and does not count the sign.
	CHECK_FORMAT("   2.5|", "%6f|", 2.5);
	CHECK_FORMAT("2.5   |", "%-6f|", 2.5);
	// The digits "2.5" take 3 of the 6 columns, so three spaces go in front and the sign makes the
	// output 7 characters long.
	CHECK_FORMAT("   -2.5|", "%6f|", -2.5);
	CHECK_FORMAT("-2.5   |", "%-6f|", -2.5);
	// The 0 flag has no effect here; the padding stays spaces.
	CHECK_FORMAT("   2.5", "%06f", 2.5);
	CHECK_FORMAT("4294967296.5", "%f", 4294967296.5);
	CHECK_FORMAT("1000000000000000", "%f", 1e15);
	// This is 2^64 - 2048, the largest double below 2^64, and so the largest whole part that still
	// prints as a number.
	CHECK_FORMAT("18446744073709549568", "%f", 18446744073709549568.0);
	// Integers and doubles travel in different registers.
	CHECK_FORMAT("1 2.5 3 0.75 x", "%d %f %d %f %s", 1, 2.5, 3, 0.75, "x");
}


TEST(FormattedOutput, FloatingPointBeyondSixtyFourBits)
{
	CHECK_FORMAT("inf", "%f", 1e30);
	// 2^64 is the first value that no longer fits 64 bits. From here on finite numbers print as
	// infinite too.
	CHECK_FORMAT("inf", "%f", 18446744073709551616.0);
	CHECK_FORMAT("inf", "%f", __builtin_inf());
	CHECK_FORMAT("-inf", "%f", -__builtin_inf());
	CHECK_FORMAT("  inf", "%5f", __builtin_inf());
	CHECK_FORMAT("nan", "%f", __builtin_nan(""));
}


TEST(FormattedOutput, PercentAndUnknownConversions)
{
	CHECK_FORMAT("%", "%%");
	CHECK_FORMAT("100%", "100%%");
	// The width is parsed but does not pad the percent sign.
	CHECK_FORMAT("%", "%5%");
	// An unknown conversion comes out as the percent sign and its letter; flags, width and length
	// in between are dropped, as the next two cases show. In this formatter %e is one of them.
	CHECK_FORMAT("%q", "%q");
	CHECK_FORMAT("%q", "%-5q");
	CHECK_FORMAT("%q", "%lq");
	CHECK_FORMAT("%e", "%e");
	// An unknown conversion takes no argument.
	CHECK_FORMAT("%q7", "%q%d", 7);
	// The format ends inside a conversion.
	CHECK_FORMAT("abc%", "abc%");
	// When the format ends early, just the percent sign is printed, whatever flags, width, length
	// or precision came before the end.
	CHECK_FORMAT("%", "%");
	CHECK_FORMAT("%", "%-5");
	CHECK_FORMAT("%", "%l");
	CHECK_FORMAT("%", "%.*", 3);
	CHECK_FORMAT("", "");
	CHECK_FORMAT("plain text", "plain text");
}


TEST(FormattedOutput, CountStoresBytesProducedSoFar)
{
	// The guard lies directly behind the count. A store wider than the length modifier allows
	// would overwrite its -1.
	struct {
		int32	count;
		int32	guard;
	} count32 = { -1, -1 };
	struct {
		int16	count;
		int16	guard;
	} count16 = { -1, -1 };
	struct {
		int8	count;
		int8	guard;
	} count8 = { -1, -1 };
	int64 count64 = -1;
	long long countLongLong = -1;
	ssize_t countSize = -1;
	char buffer[32];
	// The conversions print nothing themselves. The first count is taken after "ab" and is 2, the
	// second after "cd" and is 4, and the other four after "ef" are all 6.
	EXPECT_EQ(snprintf(buffer, sizeof(buffer), "ab%ncd%lnef%hn%hhn%lln%zn",
		&count32.count, &count64, &count16.count, &count8.count,
		&countLongLong, &countSize), 6);
	EXPECT_STREQ(buffer, "abcdef");
	EXPECT_EQ(count32.count, 2);
	EXPECT_EQ(count32.guard, -1);
	EXPECT_EQ(count64, 4);
	EXPECT_EQ(count16.count, 6);
	EXPECT_EQ(count16.guard, -1);
	EXPECT_EQ(count8.count, 6);
	EXPECT_EQ(count8.guard, -1);
	EXPECT_EQ(countLongLong, 6);
	EXPECT_EQ(countSize, 6);

	// Also the bytes that did not fit count.
	int cut = -1;
	// Only "ab" and the NUL fit into 3 bytes, yet both the result and the stored count are 6.
	EXPECT_EQ(snprintf(buffer, 3, "abcdef%n", &cut), 6);
	EXPECT_EQ(cut, 6);
	EXPECT_STREQ(buffer, "ab");

	// A null pointer stores nothing, and the output goes on with the y.
	EXPECT_EQ(unchecked_snprintf(buffer, sizeof(buffer), "x%ny", (int*)NULL), 2);
	EXPECT_STREQ(buffer, "xy");
}


TEST(FormattedOutput, TruncationKeepsToTheSize)
{
	static const struct {
		size_t		size;
		const char*	format;
		// The result is the length of the whole output, while at most size - 1 characters are
		// stored. "%10d" in 4 bytes returns 10 and stores three spaces, as the digit comes last.
		int			result;
		const char*	stored;
	} kCases[] = {
		{ 1, "hello", 5, "" },
		{ 2, "hello", 5, "h" },
		{ 4, "hello", 5, "hel" },
		{ 5, "hello", 5, "hell" },
		{ 6, "hello", 5, "hello" },
		{ 4, "%10d", 10, "   " },
		{ 4, "%-10d", 10, "5  " },
		{ 4, "%.8d", 8, "000" },
		{ 4, "%d%d", 2, "55" },
		{ 3, "%p", 18, "0x" },
		{ 4, "%f", 1, "5" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("size %zu, format \"%s\"", kCases[i].size,
			kCases[i].format);
		char buffer[16];
		memset(buffer, 'x', sizeof(buffer));
		int result;
		// The argument must have the type its conversion reads, so the letters in the format
		// select the call. The integer call passes two values for "%d%d"; formats that need fewer
		// ignore the rest.
		if (strchr(kCases[i].format, 'p') != NULL)
			result = snprintf(buffer, kCases[i].size, kCases[i].format,
				(void*)5);
		else if (strchr(kCases[i].format, 'f') != NULL)
			result = snprintf(buffer, kCases[i].size, kCases[i].format, 5.0);
		else
			result = snprintf(buffer, kCases[i].size, kCases[i].format, 5, 5);
		EXPECT_EQ(result, kCases[i].result);
		EXPECT_STREQ(buffer, kCases[i].stored);
		// Everything from the given size on must still hold the fill pattern.
		for (size_t j = kCases[i].size; j < sizeof(buffer); j++)
			EXPECT_EQ(buffer[j], 'x');
	}
	test_clear_context();

	// Size 0 stores nothing, not even the NUL, and needs no buffer.
	char untouched = 'x';
	// A valid address with size 0, so that a stray NUL would show up in the variable.
	EXPECT_EQ(snprintf(&untouched, 0, "hello"), 5);
	EXPECT_EQ(untouched, 'x');
	EXPECT_EQ(snprintf(NULL, 0, "%s=%d", "key", 1234), 8);
}


TEST(FormattedOutput, HugeWidthsAreCountedNotStored)
{
	// Width digits saturate at INT_MAX instead of overflowing; a length that
	// an int cannot hold is an overflow.
	static const struct {
		// INT_MIN as a width means left alignment, but its absolute value exceeds an int and is
		// limited to INT_MAX. In the last two cases the first number alone has INT_MAX characters,
		// so anything more makes the result -1, while the buffer still holds the start of the
		// output.
		const char*	format;
		int			first;
		int			second;
		int			result;
		const char*	stored;
	} kCases[] = {
		{ "%*d", INT_MAX, 5, INT_MAX, "       " },
		{ "%*d", INT_MIN, 5, INT_MAX, "5      " },
		{ "%99999999999d", 5, 0, INT_MAX, "       " },
		{ "%.99999999999d", 5, 0, INT_MAX, "0000000" },
		{ "%*d%d", INT_MAX, 5, -1, "       " },
		{ "%*d%*d", INT_MAX, 5, -1, "       " },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("format \"%s\"", kCases[i].format);
		char buffer[8];
		memset(buffer, 'x', sizeof(buffer));
		// All cases share one argument list. In "%*d%*d" the first pair prints the first number,
		// and INT_MAX and 6 serve as width and value of the second; shorter formats leave the rest
		// unread.
		EXPECT_EQ(unchecked_snprintf(buffer, sizeof(buffer), kCases[i].format,
			kCases[i].first, kCases[i].second, INT_MAX, 6), kCases[i].result);
		EXPECT_STREQ(buffer, kCases[i].stored);
	}
	test_clear_context();
}


TEST(FormattedOutput, SprintfHasNoLimit)
{
	char buffer[kLargeSize];
	memset(buffer, 'x', sizeof(buffer));
	EXPECT_EQ(sprintf(buffer, "%s-%d", "ab", 12), 5);
	EXPECT_STREQ(buffer, "ab-12");
	// The text takes indexes 0 to 4 and the NUL index 5, so this is the first byte that must be
	// left alone.
	EXPECT_EQ(buffer[6], 'x');

	// The padding puts the single digit last, at index 299, so checking it and the length shows
	// that the whole width was written.
	EXPECT_EQ(sprintf(buffer, "%300d", 1), 300);
	EXPECT_EQ(strlen(buffer), 300u);
	EXPECT_EQ(buffer[299], '1');
}
