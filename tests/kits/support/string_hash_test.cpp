// The name hash against values worked out by hand from its definition.

#include <support/StringHash.h>

#include "test.h"

namespace {

struct HashCase {
	const char* string;
	size_t maxLength;
	uint32 hash;
};

const HashCase kCases[] = {
	{ "", 100, 0 },
	{ "a", 100, 0x61 },
	{ "ab", 1, 0x61 },
	{ "ab", 2, 0x672 },
	{ "ab", 0, 0 },
	// the NUL ends the string before the limit
	{ "ab\0cd", 5, 0x672 },
	// bytes from 0x80 on are negative: all upper bits set
	{ "\x80", 1, 0xffffff80 },
	{ "a\xff" "b", 3, 0xffff9e62 },
	// long enough for the top bits to fold back in
	{ "kernel_x86_64", 100, 0x9e697464 },
	{ "0123456789abcdef", 16, 0x9e733446 },
};

}	// namespace


TEST(StringHash, Values)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const HashCase& test = kCases[i];
		test_set_context("\"%s\" limit %zu", test.string, test.maxLength);
		EXPECT_EQ(hash_hash_string_part(test.string, test.maxLength),
			test.hash);
	}
	test_clear_context();
}
