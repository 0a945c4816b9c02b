// The string, character, sorting and number functions of the runtime.

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "test.h"

TEST(String, LengthAndCompare)
{
	EXPECT_EQ(strlen(""), 0u);
	EXPECT_EQ(strlen("kelvo"), 5u);
	EXPECT_EQ(strnlen("kelvo", 3), 3u);
	EXPECT_LT(strcmp("abc", "abd"), 0);
	EXPECT_GT(strcmp("abc\xe9", "abc"), 0);
	EXPECT_EQ(strncmp("abcdef", "abcxyz", 3), 0);
	EXPECT_EQ(strcasecmp("KeLvO", "kelvo"), 0);
	EXPECT_LT(strncasecmp("a", "B", 1), 0);
}
