// The short size notation of the menus' volume labels.

#include "size_notation.h"

#include "test.h"

TEST(SizeNotation, Cases)
{
	static const struct {
		off_t size;
		const char* text;
	} kCases[] = {
		{ 0, "0 B" },
		{ 1023, "1023 B" },
		{ 1024, "1 KB" },
		{ 1075, "1.4 KB" },			// hundredths without their leading zero
		{ 1536, "1.50 KB" },
		{ 2047, "1.99 KB" },		// cut, not rounded up
		{ 10240, "10 KB" },
		{ 15872, "15.5 KB" },
		{ 102400, "100 KB" },
		{ 1048575, "1023 KB" },		// the last value below 1 MiB
		{ 1048576, "1 MB" },
		{ 3 * 1048576, "3 MB" },
		{ 1048576 + 524288, "1.50 MB" },
		{ 33 * 1048576, "33 MB" },
		{ 1073741824LL * 5 / 2, "2.50 GB" },
		{ 1099511627776LL, "1 TB" },
		{ 1125899906842624LL * 3, "3 PB" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%lld bytes", (long long)kCases[i].size);
		char text[SIZE_NOTATION_LENGTH];
		size_to_string(kCases[i].size, text, sizeof(text));
		EXPECT_STREQ(text, kCases[i].text);
	}
	test_clear_context();
}
