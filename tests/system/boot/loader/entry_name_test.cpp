// The names a directory listing may hand on.

#include <boot/entry_name.h>

#include "test.h"

TEST(EntryName, RefusesNamesNoPathCanReach)
{
	// Each length is given beside its name because a string function would stop at the first zero
	// byte: "a\0b" with length 3 is refused for the byte inside it, though its text up to there is
	// just "a".
	static const struct {
		const char* name;
		size_t length;
		bool valid;
	} kCases[] = {
		{ "", 0, false },
		{ ".", 1, false },
		{ "..", 2, false },
		{ "a/b", 3, false },
		{ "/", 1, false },
		{ "a\0b", 3, false },
		{ "ab\0", 3, false },
		{ "...", 3, true },
		{ ".profile", 8, true },
		{ "..x", 3, true },
		{ "KERNEL", 6, true },
		{ "\xc3\xa9t\xc3\xa9", 5, true },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		EXPECT_EQ(is_valid_entry_name(kCases[i].name, kCases[i].length),
			kCases[i].valid);
	}
	test_clear_context();
	EXPECT_FALSE(is_valid_entry_name(NULL, 4));
	// The form without a length must refuse NULL too.
	EXPECT_FALSE(is_valid_entry_name((const char*)NULL));
	EXPECT_FALSE(is_valid_entry_name(".."));
	EXPECT_TRUE(is_valid_entry_name("a.b"));
}
