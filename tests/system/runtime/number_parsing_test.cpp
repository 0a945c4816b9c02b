// Text-to-number conversions of the runtime.

#include <limits.h>
#include <stdlib.h>

#include "test.h"

// Feeds fixed texts to the runtime's text-to-integer functions and compares what comes back. The
// signed cases sit in a table that one loop runs through strtoll(), checking both the value and
// the place where parsing stopped. The unsigned functions, atoi() and the absolute values follow
// as single checks without a table.
TEST(NumberParsing, BasesSignsAndEnds)
{
	static const struct {
		const char* text;
		int base;
		long long value;
		// Distance from the start of the text to the end pointer, with leading blanks and the sign
		// included: "  -17xyz" gives 2 + 3 = 5. Without a digit nothing is consumed, not even a
		// lone "-". "0x" stops after its 0, since no hex digit follows the x.
		int consumed;
	} kCases[] = {
		{ "42", 10, 42, 2 },
		{ "  -17xyz", 10, -17, 5 },
		{ "+8", 0, 8, 2 },
		{ "0x1F", 0, 31, 4 },
		{ "0X1f", 16, 31, 4 },
		{ "1f", 16, 31, 2 },
		{ "017", 0, 15, 3 },
		{ "0x", 0, 0, 1 },
		{ "zz", 36, 1295, 2 },
		{ "", 10, 0, 0 },
		{ "-", 10, 0, 0 },
		{ "abc", 10, 0, 0 },
		{ "9223372036854775807", 10, LLONG_MAX, 19 },
		{ "9223372036854775808", 10, LLONG_MAX, 19 },
		{ "-9223372036854775808", 10, LLONG_MIN, 20 },
		{ "-99999999999999999999", 10, LLONG_MIN, 21 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\" base %d", kCases[i].text, kCases[i].base);
		char* end = NULL;
		EXPECT_EQ(strtoll(kCases[i].text, &end, kCases[i].base),
			kCases[i].value);
		EXPECT_EQ(end - kCases[i].text, kCases[i].consumed);
	}
}


TEST(NumberParsing, UnsignedWrapsNegativesAndSaturates)
{
	EXPECT_EQ(strtoull("18446744073709551615", NULL, 10), ULLONG_MAX);
	EXPECT_EQ(strtoull("18446744073709551616", NULL, 10), ULLONG_MAX);
	// Negating 1 wraps modulo 2^64 to the maximum, the same result that the line before reaches by
	// saturating.
	EXPECT_EQ(strtoull("-1", NULL, 10), ULLONG_MAX);
	EXPECT_EQ(strtoul("0xffffffff", NULL, 16), 0xffffffffUL);
	EXPECT_EQ(atoi("-123abc"), -123);
	EXPECT_EQ(abs(-5), 5);
	EXPECT_EQ(llabs(-5LL), 5LL);
}
