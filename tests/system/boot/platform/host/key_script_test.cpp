// The --keys syntax of loader-host.

#include <host/key_script.h>

#include <boot/key_codes.h>

#include "test.h"

TEST(KeyScript, ParsesNamesNumbersAndText)
{
	static const struct {
		const char* text;
		int32 keys[8];
		// The count is needed because 0 can be an expected key: f1 and f12 each take up a place
		// with the key 0.
		int32 count;
	} kCases[] = {
		{ "down,down,enter,esc,text:abc", { KEY_CURSOR_DOWN, KEY_CURSOR_DOWN,
			KEY_ENTER, KEY_ESCAPE, 'a', 'b', 'c' }, 7 },
		{ "up,left,right,home,end,pgup,pgdn", { KEY_CURSOR_UP,
			KEY_CURSOR_LEFT, KEY_CURSOR_RIGHT, KEY_HOME, KEY_END, KEY_PAGE_UP,
			KEY_PAGE_DOWN }, 7 },
		{ "space,tab,backspace,f1,f12", { ' ', '\t', KEY_BACKSPACE, 0, 0 }, 5 },
		{ "0x61,98,0x2c", { 'a', 'b', ',' }, 3 },
		{ "text:", { }, 0 },
		{ "text:a b", { 'a', ' ', 'b' }, 3 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].text);
		// Being static, the script still holds the keys of the previous case, so the parser has to
		// start over and not append to them.
		static KeyScript script;
		size_t errorOffset = 99;
		ASSERT_EQ(key_script_parse(kCases[i].text, &script, &errorOffset),
			STATUS_OK);
		ASSERT_EQ(script.count, kCases[i].count);
		for (int32 k = 0; k < script.count; k++)
			EXPECT_EQ(script.keys[k], kCases[i].keys[k]);
		EXPECT_EQ(script.next, 0);
	}
}


TEST(KeyScript, ReportsWhereABadTokenStarts)
{
	static const struct {
		const char* text;
		// The offset is that of the token, not of the character that spoils it: in "enter,0x" it
		// is 6, where "0x" begins. An empty token counts as bad too, and names must be in lower
		// case.
		size_t offset;
	} kCases[] = {
		{ "down,sideways,up", 5 },
		{ "", 0 },
		{ "down,,up", 5 },
		{ "enter,0x", 6 },
		{ "12abc", 0 },
		{ "Down", 0 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].text);
		static KeyScript script;
		// No case expects 99, so a parser that does not set the offset is noticed.
		size_t errorOffset = 99;
		EXPECT_EQ(key_script_parse(kCases[i].text, &script, &errorOffset),
			STATUS_BAD_DATA);
		EXPECT_EQ(errorOffset, kCases[i].offset);
	}
}


TEST(KeyScript, RefusesMoreKeysThanItHolds)
{
	// After the 5 characters of the prefix and the final NUL, KEY_SCRIPT_MAX_KEYS + 10 keys
	// remain, ten more than fit. The loop leaves the last byte zero, so the text stays terminated.
	static char text[KEY_SCRIPT_MAX_KEYS + 16] = "text:";
	for (size_t i = 5; i < sizeof(text) - 1; i++)
		text[i] = 'k';
	static KeyScript script;
	size_t errorOffset;
	EXPECT_EQ(key_script_parse(text, &script, &errorOffset), STATUS_BAD_DATA);
}
