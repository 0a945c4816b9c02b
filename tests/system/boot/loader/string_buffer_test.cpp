// The growable text the safe-mode options are collected in.

#include <string.h>

#include <boot/string_buffer.h>

#include "heap_setup.h"
#include "test.h"

// Follows a StringBuffer from its empty state through growth, appending and truncation. Length and
// capacity are checked apart: the capacity includes the terminator, grows by doubling and does not
// shrink with the text. Until the first real append String() is an empty string with no memory
// behind it.
TEST(StringBuffer, StartsEmptyWithoutMemory)
{
	ensure_heap();
	StringBuffer buffer;
	EXPECT_STREQ(buffer.String(), "");
	EXPECT_EQ(buffer.Length(), 0u);
	EXPECT_EQ(buffer.Capacity(), 0u);
	EXPECT_TRUE(buffer.Append((const char*)NULL));
	EXPECT_EQ(buffer.Capacity(), 0u);
}


TEST(StringBuffer, CapacityStartsAt32AndDoublesUntilTheTextFits)
{
	// 31 characters and the terminator just fill 32 bytes, so the next one doubles them. One
	// append may double twice: 464 characters take 128 to 512. Appending zero bytes already
	// allocates, unlike appending NULL.
	ensure_heap();
	static const struct {
		size_t append;
		size_t length;
		size_t capacity;
	} kSteps[] = {
		{ 0, 0, 32 },
		{ 1, 1, 32 },
		{ 30, 31, 32 },
		{ 1, 32, 64 },
		{ 31, 63, 64 },
		{ 1, 64, 128 },
		{ 400, 464, 512 },
		{ 1000, 1464, 2048 },
	};
	char text[1000];
	memset(text, 'x', sizeof(text));
	StringBuffer buffer;
	for (size_t i = 0; i < TEST_CASE_COUNT(kSteps); i++) {
		test_set_context("step %zu", i);
		ASSERT_TRUE(buffer.Append(text, kSteps[i].append));
		EXPECT_EQ(buffer.Length(), kSteps[i].length);
		EXPECT_EQ(buffer.Capacity(), kSteps[i].capacity);
		EXPECT_EQ(strlen(buffer.String()), kSteps[i].length);
	}
	test_clear_context();
}


TEST(StringBuffer, AppendsAndTruncates)
{
	ensure_heap();
	StringBuffer buffer;
	EXPECT_TRUE(buffer.Append("safemode"));
	EXPECT_TRUE(buffer.Append(' '));
	EXPECT_TRUE(buffer.Append("true\nrest", 5));
	EXPECT_STREQ(buffer.String(), "safemode true\n");
	EXPECT_EQ(buffer.Length(), 14u);

	// Beyond the end, so nothing changes: truncating never lengthens the text.
	buffer.Truncate(100);
	EXPECT_STREQ(buffer.String(), "safemode true\n");
	buffer.Truncate(8);
	EXPECT_STREQ(buffer.String(), "safemode");
	EXPECT_EQ(buffer.Length(), 8u);
	EXPECT_EQ(buffer.Capacity(), 32u);
	EXPECT_TRUE(buffer.Append("!"));
	EXPECT_STREQ(buffer.String(), "safemode!");
}
