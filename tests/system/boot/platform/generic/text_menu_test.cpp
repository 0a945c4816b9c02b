// The text menu renderer on a character grid: layout, navigation and
// scrolling, invoking items, help text and text input, driven by scripted
// keys.

#include <generic/text_menu.h>

#include <stdio.h>
#include <string.h>

#include <boot/loader.h>
#include <boot/menu.h>
#include <boot/platform.h>

#include "grid_console.h"
#include "heap_setup.h"
#include "test.h"

namespace {

// The item rows start here, below the banner and the title on row 6. With 25 rows there are 12 of
// them, 8 to 19; the help text takes rows 22 and 23.
const int32 kFirstRow = 8;

// Counts how often a menu is entered and left.
class CountingMenu : public Menu {
public:
	// The counters start at 0 and add up over several runs of the same menu. Read them before the
	// menu is deleted.
	CountingMenu(menu_type type, const char* title = NULL)
		: Menu(type, title), entered(0), exited(0) {}
	virtual void Entered() { entered++; }
	virtual void Exited() { exited++; }

	int entered;
	int exited;
};


// run_with_keys() clears the count but not the menu, which keeps the value of the last call.
int sTargetCalls;
Menu* sTargetMenu;

bool
count_target(Menu* menu, MenuItem* item)
{
	// With the result false a markable item keeps its menu open, so a script can go on after a
	// toggle. Enter on a standard item ends the menu all the same.
	sTargetCalls++;
	sTargetMenu = menu;
	return false;
}


// The item is returned so that a test can go on to mark, disable or extend it. It belongs to the
// menu from here on; the tests delete only the menu.
MenuItem*
add_item(Menu* menu, const char* label, menu_item_type type = ITEM_TYPE_STANDARD)
{
	MenuItem* item = new MenuItem(label);
	item->SetType(type);
	item->SetTarget(count_target);
	menu->AddItem(item);
	return item;
}


// Runs the menu until the keys make the user leave it; every key is used.
bool
run_with_keys(Menu* menu, const char* keys)
{
	sTargetCalls = 0;
	// False means either that the script was not accepted or, below, that the menu ended before
	// all keys were used.
	if (!GridConsole::SetKeys(keys))
		return false;
	platform_run_menu(menu);
	return GridConsole::KeysLeft() == 0;
}


const char*
selected_label(Menu* menu)
{
	MenuItem* item = menu->FindSelected();
	return item == NULL ? "(none)"
		: item->Label() == NULL ? "(separator)" : item->Label();
}

}	// namespace


TEST(TextMenu, DrawsTheLayout)
{
	ensure_heap();
	GridConsole console;
	CountingMenu* menu = new CountingMenu(MENU_TYPE_STANDARD, "Options");
	add_item(menu, "plain");
	add_item(menu, "checked", ITEM_TYPE_MARKABLE)->SetMarked(true);
	add_item(menu, "dimmed")->SetEnabled(false);
	menu->AddSeparatorItem();
	// The percent signs show that a label is drawn as it is and not taken as a format string.
	add_item(menu, "100% %s %d");
	// Nothing is in this choice yet, which makes its item show "None"; item B is added for the
	// second run.
	Menu* choice = new Menu(MENU_TYPE_CHOICE, NULL);
	MenuItem* chooser = new MenuItem("Pick", choice);
	menu->AddItem(chooser);
	ASSERT_TRUE(run_with_keys(menu, "esc"));
	EXPECT_EQ(menu->entered, 1);
	// The picture stays in the grid after the menu is left, so everything below is read once the
	// run is over.
	EXPECT_EQ(menu->exited, 1);
	EXPECT_TRUE(menu->IsHidden());

	EXPECT_STREQ(console.Row(1), "                                 Welcome to the");
	EXPECT_STREQ(console.Row(2), "                                Kelvo Boot Loader");
	// Row texts here are read from column 10, the margin of the highlight; the leading blank puts
	// the text itself at column 11.
	EXPECT_STREQ(console.Row(6, 10), " Options");
	EXPECT_EQ(console.Grid().ForegroundAt(11, 6), 14);
	EXPECT_STREQ(console.Row(kFirstRow, 10), " plain");
	EXPECT_STREQ(console.Row(kFirstRow + 1, 10), " [x] checked");
	EXPECT_STREQ(console.Row(kFirstRow + 2, 10), " dimmed");
	EXPECT_STREQ(console.Row(kFirstRow + 3), "");
	EXPECT_STREQ(console.Row(kFirstRow + 4, 10), " 100% %s %d");
	EXPECT_STREQ(console.Row(kFirstRow + 5, 10), " Pick (Current: None)");
	EXPECT_STREQ(console.Row(24, 64), "VERBOSE EDITION");
	// The 15 characters from column 64 end at 78, which leaves the last cell of the screen free.
	EXPECT_EQ(console.Grid().CharacterAt(78, 24), 'N');

	// the first item was selected: white on light grey up to column W - 11
	const ScreenGrid& grid = console.Grid();
	// On 80 columns the highlight covers columns 10 to 69.
	EXPECT_EQ(grid.BackgroundAt(10, kFirstRow), 7);
	EXPECT_EQ(grid.ForegroundAt(11, kFirstRow), 15);
	EXPECT_EQ(grid.BackgroundAt(69, kFirstRow), 7);
	EXPECT_EQ(grid.BackgroundAt(70, kFirstRow), 0);
	// An enabled item that is not selected is light grey, a disabled one dark grey.
	EXPECT_EQ(grid.ForegroundAt(11, kFirstRow + 4), 7);
	EXPECT_EQ(grid.ForegroundAt(11, kFirstRow + 2), 8);
	// the brackets of a mark are dark grey, the mark in the item's colour
	EXPECT_EQ(grid.ForegroundAt(11, kFirstRow + 1), 8);
	EXPECT_EQ(grid.ForegroundAt(12, kFirstRow + 1), 7);
	// no scroll bar for six items
	EXPECT_EQ(grid.CharacterAt(70, kFirstRow), ' ');

	MenuItem* b = new MenuItem("B");
	choice->AddItem(b);
	b->SetMarked(true);
	// The same menu runs a second time, which must pick up the new mark.
	ASSERT_TRUE(run_with_keys(menu, "esc"));
	EXPECT_STREQ(console.Row(kFirstRow + 5, 10), " Pick (Current: B)");
	// Counted from column 11, "Pick (Current: " takes 15 cells, so column 26 is the B. The choice
	// is drawn in white although its item is not selected.
	EXPECT_EQ(grid.ForegroundAt(26, kFirstRow + 5), 15);
	delete menu;
}


TEST(TextMenu, NavigationSkipsWhatCannotBeSelected)
{
	static const struct {
		const char* keys;
		const char* selected;
	} kCases[] = {
		{ "esc", "(separator)" },
		{ "down,esc", "a" },
		{ "down,down,esc", "c" },
		{ "down,down,down,esc", "d" },
		{ "down,down,down,down,down,esc", "d" },
		{ "down,up,esc", "a" },
		{ "end,esc", "d" },
		{ "end,home,esc", "a" },
		{ "end,tab,esc", "a" },
		{ "tab,tab,esc", "c" },
		{ "text:jJk,esc", "a" },
		{ "pgdn,esc", "d" },
		{ "right,left,esc", "a" },
		{ "down,f1,0x7a,esc", "a" },
	};
	ensure_heap();
	GridConsole console;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].keys);
		Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
		// Selectable are only a, c and d. The selection starts on the separator at index 0 and can
		// never return to it: "down,up" stays on a. Moving down stops at d, whereas tab goes on
		// from d to a.
		menu->AddSeparatorItem();
		add_item(menu, "a");
		add_item(menu, "b")->SetEnabled(false);
		add_item(menu, "c");
		menu->AddSeparatorItem();
		add_item(menu, "d");
		EXPECT_TRUE(run_with_keys(menu, kCases[i].keys));
		EXPECT_STREQ(selected_label(menu), kCases[i].selected);
		delete menu;
	}
}


TEST(TextMenu, NavigationInMenusWithoutSelectableItems)
{
	ensure_heap();
	GridConsole console;
	Menu* empty = new Menu(MENU_TYPE_STANDARD, NULL);
	// No item exists to move to or invoke, so the keys must pass without effect until esc ends the
	// run.
	EXPECT_TRUE(run_with_keys(empty, "down,up,end,home,tab,enter,space,esc"));
	delete empty;

	Menu* separators = new Menu(MENU_TYPE_STANDARD, NULL);
	separators->AddSeparatorItem();
	separators->AddSeparatorItem();
	EXPECT_TRUE(run_with_keys(separators, "down,end,tab,pgdn,esc"));
	// With nothing to select, the selection stays where it started.
	EXPECT_EQ(separators->FindSelected(), separators->ItemAt(0));
	delete separators;
}


// 20 items on 25 rows: 12 item rows, so the window scrolls.
TEST(TextMenu, ScrollsByOneRowAndKeepsTheSelectionInView)
{
	// Eleven steps down reach the last of the 12 rows without scrolling, and the twelfth moves the
	// window by one. At the end the top is item 20 - 12 = 8. Page up moves the selection to that
	// top item, and one more step up takes the window along.
	static const struct {
		const char* keys;
		const char* selected;
		const char* top;
	} kCases[] = {
		{ "down,down,down,down,down,down,down,down,down,down,down,esc",
			"item 11", "item 00" },
		{ "down,down,down,down,down,down,down,down,down,down,down,down,esc",
			"item 12", "item 01" },
		{ "end,esc", "item 19", "item 08" },
		{ "end,pgup,esc", "item 08", "item 08" },
		{ "end,pgup,up,esc", "item 07", "item 07" },
		{ "pgdn,pgdn,esc", "item 19", "item 08" },
		{ "end,home,esc", "item 00", "item 00" },
	};
	ensure_heap();
	GridConsole console;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].keys);
		Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
		for (int item = 0; item < 20; item++) {
			char label[16];
			// Two digits keep the labels equally long, so that a search for one cannot hit the
			// start of another. The buffer is reused each time, which relies on the item keeping
			// its own copy.
			snprintf(label, sizeof(label), "item %02d", item);
			add_item(menu, label);
		}
		EXPECT_TRUE(run_with_keys(menu, kCases[i].keys));
		EXPECT_STREQ(selected_label(menu), kCases[i].selected);
		// The expected top item on the first item row proves where the window starts.
		EXPECT_EQ(console.FindRow(kCases[i].top, 11), kFirstRow);
		int32 row = console.FindRow(kCases[i].selected, 11);
		EXPECT_GE(row, kFirstRow);
		EXPECT_LT(row, kFirstRow + 12);
		EXPECT_EQ(console.Grid().BackgroundAt(11, row), 7);
		delete menu;
	}
}


TEST(TextMenu, ScrollBarFromAsManyItemsAsRows)
{
	static const struct {
		int items;
		bool bar;
		const char* track;		// rows 9 to 18, '#' thumb, '|' track
	} kCases[] = {
		{ 11, false, "" },
		{ 12, true, "##########" },
		{ 20, true, "######||||" },
		{ 40, true, "###|||||||" },
	};
	ensure_heap();
	GridConsole console;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%d items", kCases[i].items);
		Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
		for (int item = 0; item < kCases[i].items; item++)
			add_item(menu, "x");
		EXPECT_TRUE(run_with_keys(menu, "esc"));
		const ScreenGrid& grid = console.Grid();
		// The bar's two end cells sit on the first and the last item row, with the ten cells of
		// the track between them.
		EXPECT_EQ(grid.CharacterAt(70, kFirstRow), kCases[i].bar ? 0x1e : ' ');
		EXPECT_EQ(grid.CharacterAt(70, kFirstRow + 11),
			kCases[i].bar ? 0x1f : ' ');
		// Zeroed, so the text is terminated and stays empty when there is no bar.
		char track[16] = {};
		for (int p = 1; p <= 10 && kCases[i].bar; p++) {
			uint8 background = grid.BackgroundAt(70, kFirstRow + p);
			// Maps the background colour to the signs of the table. The thumb is the visible share
			// of ten cells: 10 * 12 / 20 = 6 for 20 items and 10 * 12 / 40 = 3 for 40. Any other
			// colour gives '?' and fails the comparison.
			track[p - 1] = background == 3 ? '#' : background == 8 ? '|' : '?';
		}
		EXPECT_STREQ(track, kCases[i].track);
		delete menu;
	}
}


TEST(TextMenu, EscapeLeavesSubmenusButNotTheMainMenu)
{
	ensure_heap();
	GridConsole console;
	Menu* main = new Menu(MENU_TYPE_MAIN, NULL);
	add_item(main, "leave");
	CountingMenu* sub = new CountingMenu(MENU_TYPE_STANDARD, "Sub");
	add_item(sub, "inner");
	MenuItem* opener = new MenuItem("open", sub);
	opener->SetTarget(count_target);
	main->AddItem(opener);

	// The first esc does nothing in the main menu, the second leaves the submenu and the third
	// does nothing again. Had one of them ended the main menu, keys would be left over.
	EXPECT_TRUE(run_with_keys(main, "esc,down,enter,esc,esc,up,enter"));
	EXPECT_EQ(sub->entered, 1);
	EXPECT_EQ(sub->exited, 1);
	// the opener's target after the submenu, then "leave"
	EXPECT_EQ(sTargetCalls, 2);
	EXPECT_EQ(sTargetMenu, main);
	EXPECT_STREQ(selected_label(main), "leave");

	// space opens no submenu
	EXPECT_TRUE(run_with_keys(main, "down,space,up,enter"));
	// The counter still holds the 1 from the first run.
	EXPECT_EQ(sub->entered, 1);
	delete main;
}


TEST(TextMenu, ChoiceMenusMarkTheChosenItem)
{
	ensure_heap();
	GridConsole console;
	Menu* main = new Menu(MENU_TYPE_MAIN, NULL);
	Menu* choice = new Menu(MENU_TYPE_CHOICE, "Choose");
	add_item(choice, "A");
	add_item(choice, "B");
	choice->AddSeparatorItem();
	add_item(choice, "Return", ITEM_TYPE_NO_CHOICE);
	main->AddItem(new MenuItem("Pick", choice));
	add_item(main, "leave")->SetShortcut('q');

	// Enter on B marks it and returns to the main menu, where q invokes "leave".
	EXPECT_TRUE(run_with_keys(main, "enter,down,enter,text:q"));
	EXPECT_TRUE(choice->ItemAt(1)->IsMarked());
	EXPECT_STREQ(choice->ChoiceText(), "B");
	EXPECT_STREQ(console.Row(kFirstRow, 10), " Pick (Current: B)");
	// One call for B and one for "leave"; the item that opens the choice has no target here.
	EXPECT_EQ(sTargetCalls, 2);

	// Enter on "Return" closes the choice too, but an item of this type is not marked and B stays
	// chosen.
	EXPECT_TRUE(run_with_keys(main, "up,enter,end,enter,text:q"));
	EXPECT_FALSE(choice->ItemAt(3)->IsMarked());
	EXPECT_TRUE(choice->ItemAt(1)->IsMarked());
	EXPECT_STREQ(choice->ChoiceText(), "B");
	delete main;
}


TEST(TextMenu, MarkableItemsToggleAndStay)
{
	static const struct {
		const char* keys;
		bool marked;
		int targetCalls;
	} kCases[] = {
		{ "space,esc", true, 1 },
		{ "space,space,esc", false, 2 },
		{ "enter,esc", true, 1 },
		{ "enter,space,space,esc", true, 3 },
		{ "text:m,esc", true, 1 },
	};
	ensure_heap();
	GridConsole console;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].keys);
		Menu* menu = new Menu(MENU_TYPE_SAFE_MODE, NULL);
		// Space, enter and the shortcut each toggle the mark and call the target once. Three
		// toggles therefore end marked with three calls, and the menu stays open until esc.
		add_item(menu, "option", ITEM_TYPE_MARKABLE)->SetShortcut('m');
		EXPECT_TRUE(run_with_keys(menu, kCases[i].keys));
		EXPECT_EQ(menu->ItemAt(0)->IsMarked(), kCases[i].marked);
		EXPECT_EQ(sTargetCalls, kCases[i].targetCalls);
		EXPECT_STREQ(console.Row(kFirstRow, 10),
			kCases[i].marked ? " [x] option" : " [ ] option");
		delete menu;
	}
}


namespace {

// The shortcut's handler captures nothing, so it reports its key through this variable.
char sShortcutKey;

}	// namespace


TEST(TextMenu, ShortcutsOfTheMainMenuWorkInSubmenus)
{
	ensure_heap();
	GridConsole console;
	Menu* main = new Menu(MENU_TYPE_MAIN, NULL);
	CountingMenu* sub = new CountingMenu(MENU_TYPE_STANDARD, NULL);
	add_item(sub, "inner");
	main->AddItem(new MenuItem("open", sub));
	add_item(main, "leave")->SetShortcut('q');
	// This shortcut belongs to no item: its handler gets the key, and the submenu stays open for
	// the q that follows.
	main->AddShortcut('s', [](char key) { sShortcutKey = key; });

	sShortcutKey = 0;
	// q inside the submenu invokes "leave" and leaves the submenu; the
	// second q leaves the main menu
	EXPECT_TRUE(run_with_keys(main, "enter,text:sqq"));
	EXPECT_EQ(sShortcutKey, 's');
	EXPECT_EQ(sub->exited, 1);
	// "leave" was invoked by both q keys.
	EXPECT_EQ(sTargetCalls, 2);
	delete main;
}


TEST(TextMenu, HelpTextIsCutToTwoLines)
{
	static char sLong[256];
	sLong[0] = '\0';
	for (int word = 0; word < 50; word++) {
		char text[8];
		// Each word takes four characters, 200 for all 50. Nineteen words without the last blank
		// are 75 characters, the most that fits on a line, so the second line ends with w37 and
		// the rest is dropped.
		snprintf(text, sizeof(text), "w%02d ", word);
		strcat(sLong, text);
	}
	static const struct {
		const char* help;
		const char* first;
		const char* second;
	} kCases[] = {
		{ sLong,
			"   w00 w01 w02 w03 w04 w05 w06 w07 w08 w09 w10 w11 w12 w13 w14 w15"
				" w16 w17 w18",
			"   w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33 w34"
				" w35 w36 w37" },
		{ "first\nsecond line", "                                      first",
			"                                   second line" },
		{ "  short", "                                      short", "" },
	};
	ensure_heap();
	GridConsole console;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %d", (int)i);
		Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
		add_item(menu, "x");
		add_item(menu, "y")->SetHelpText(kCases[i].help);
		// The help shown is that of the selected item, so the selection has to move to y first.
		EXPECT_TRUE(run_with_keys(menu, "down,esc"));
		EXPECT_STREQ(console.Row(22), kCases[i].first);
		EXPECT_STREQ(console.Row(23), kCases[i].second);
		delete menu;
	}
}


namespace {

// Keeps the row and the cursor the text field showed when the input ended.
class InputConsole : public GridConsole {
public:
	InputConsole(int32 width) : GridConsole(width, 25) {}

	virtual void SetCursorVisible(bool visible)
	{
		// Only the change from visible to hidden counts, so hiding a hidden cursor does not
		// overwrite the result. The copy is taken before the base class hides the cursor and the
		// menu is drawn over the field.
		if (!visible && Grid().IsCursorVisible()) {
			strcpy(fieldRow, Row(Grid().CursorY()));
			cursorX = Grid().CursorX();
		}
		GridConsole::SetCursorVisible(visible);
	}

	// Both are filled only once an input has ended.
	char fieldRow[SCREEN_GRID_MAX_WIDTH + 1];
	int32 cursorX;
};


// Room for seven characters and the terminator, small enough for the tests to fill.
char sInput[8];
size_t sInputLength;

bool
read_input(Menu* menu, MenuItem* item)
{
	// The input runs inside the menu's own run and takes its keys from the same script.
	sInputLength = platform_get_user_input_text(menu, item, sInput,
		sizeof(sInput));
	return true;
}

}	// namespace


TEST(TextMenu, TextInputEditsAtBothEndsOfTheBuffer)
{
	// Typing replaces the character at the cursor and adds only at the end: X typed at the start
	// of "abc" gives "Xbc". In "abcdefg" the X replaces the g, and Y finds no room. Backspace
	// removes the character before the cursor and closes the gap. Esc returns length 0 although
	// the buffer still holds the typed text, so a caller has to go by the length.
	static const struct {
		const char* keys;
		const char* text;
		size_t length;
	} kCases[] = {
		{ "text:abc,enter", "abc", 3 },
		{ "text:abcdefghij,enter", "abcdefg", 7 },
		{ "text:abc,esc", "abc", 0 },
		{ "text:abc,left,left,left,left,text:X,enter", "Xbc", 3 },
		{ "text:abc,right,text:d,enter", "abcd", 4 },
		{ "text:abc,left,backspace,enter", "ac", 2 },
		{ "backspace,left,text:a,enter", "a", 1 },
		{ "text:abc,left,left,left,backspace,enter", "abc", 3 },
		{ "text:ab,left,right,right,text:c,enter", "abc", 3 },
		{ "text:abcdefg,left,text:XY,enter", "abcdefX", 7 },
		{ "text:abcdefg,backspace,text:h,enter", "abcdefh", 7 },
		{ "up,down,home,tab,f1,text:a,enter", "a", 1 },
	};
	ensure_heap();
	GridConsole console;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].keys);
		Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
		MenuItem* item = new MenuItem("Name");
		item->SetTarget(read_input);
		menu->AddItem(item);
		char keys[128];
		// The first enter invokes the item and opens the field; the case's keys then go to the
		// input.
		snprintf(keys, sizeof(keys), "enter,%s", kCases[i].keys);
		EXPECT_TRUE(run_with_keys(menu, keys));
		EXPECT_STREQ(sInput, kCases[i].text);
		EXPECT_EQ(sInputLength, kCases[i].length);
		// the menu is drawn again
		EXPECT_STREQ(console.Row(kFirstRow, 10), " Name");
		EXPECT_FALSE(console.Grid().IsCursorVisible());
		delete menu;
	}
}


// On 30 columns the field of "Name" is columns 17 to 28; the cursor may
// stand at 29.
TEST(TextMenu, TextFieldScrollsAtItsEdges)
{
	// Twelve characters fit. With 15 typed, the field shows d to o and the cursor stands behind
	// them at 29. Thirteen steps left reach the c, which scrolls it to column 17; two steps right
	// then move only the cursor, to 19. In the last case the window starts at b, and removing the
	// l leaves the cursor on the m, ten cells further at 27.
	static const struct {
		const char* keys;
		const char* row;
		int32 cursorX;
	} kCases[] = {
		{ "text:abc,enter", "           Name: abc", 20 },
		{ "text:abcdefghijklmno,enter", "           Name: defghijklmno", 29 },
		{ "text:abcdefghijklmno,left,left,left,left,left,left,left,left,left,"
			"left,left,left,left,enter", "           Name: cdefghijklmn", 17 },
		{ "text:abcdefghijklmno,left,left,left,left,left,left,left,left,left,"
			"left,left,left,left,right,right,enter",
			"           Name: cdefghijklmn", 19 },
		{ "text:abcdefghijklm,left,backspace,enter",
			"           Name: bcdefghijkm", 27 },
	};
	ensure_heap();
	InputConsole console(30);
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].keys);
		Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
		// Static because the target captures nothing, and longer than any text typed here, so that
		// only the field's width matters.
		static char sText[32];
		MenuItem* item = new MenuItem("Name");
		item->SetTarget([](Menu* menu, MenuItem* item) {
			platform_get_user_input_text(menu, item, sText, sizeof(sText));
			return true;
		});
		menu->AddItem(item);
		char keys[256];
		snprintf(keys, sizeof(keys), "enter,%s", kCases[i].keys);
		EXPECT_TRUE(run_with_keys(menu, keys));
		EXPECT_STREQ(console.fieldRow, kCases[i].row);
		EXPECT_EQ(console.cursorX, kCases[i].cursorX);
		delete menu;
	}
}


TEST(TextMenu, TextInputNeedsTheItemOnScreen)
{
	ensure_heap();
	GridConsole console;
	Menu* menu = new Menu(MENU_TYPE_STANDARD, NULL);
	MenuItem* item = add_item(menu, "x");
	MenuItem* outside = new MenuItem("elsewhere");
	// Filled with letters and no terminator, so that clearing it shows in every byte.
	char buffer[4] = { 'a', 'b', 'c', 'd' };
	// No menu runs and no keys are scripted, so the call has to return without waiting for input.
	EXPECT_EQ(platform_get_user_input_text(menu, outside, buffer,
		sizeof(buffer)), 0u);
	EXPECT_MEMEQ(buffer, "\0\0\0\0", 4);
	// With size 0 there is not even room for a terminator, and the result is 0 again.
	EXPECT_EQ(platform_get_user_input_text(menu, item, buffer, 0), 0u);
	// This item was never added to a menu, so it is deleted on its own.
	delete outside;
	delete menu;
}
