// The menu model: the item list, marking and selection rules, shortcut
// lookup through the menu tree, sorting, and when it asks for redraws.

#include <boot/menu.h>

#include <string.h>

#include "grid_console.h"
#include "heap_setup.h"
#include "test.h"

namespace {

// A menu of items labelled by the characters of labels ('-' a separator).
Menu*
make_menu(menu_type type, const char* labels)
{
	// The heap has to exist before the first new; the tests that build a Menu or MenuItem without
	// this helper call ensure_heap() themselves.
	ensure_heap();
	Menu* menu = new Menu(type, NULL);
	for (const char* c = labels; *c != '\0'; c++) {
		if (*c == '-') {
			menu->AddSeparatorItem();
			continue;
		}
		char label[2] = { *c, '\0' };
		menu->AddItem(new MenuItem(label));
	}
	return menu;
}


// The labels in display order, '-' for an item without a label.
const char*
labels_of(Menu* menu)
{
	// One static buffer serves every call, so a result holds until the next call. It has room for
	// 63 items and the final zero; a menu passed here must not have more.
	static char labels[64];
	int32 i = 0;
	for (Menu::ItemList::Iterator iterator = menu->ItemIterator();
			iterator.HasNext();) {
		const char* label = iterator.Next()->Label();
		labels[i++] = label != NULL ? label[0] : '-';
	}
	labels[i] = '\0';
	return labels;
}


int sDestroyed;

class CountedItem : public MenuItem {
public:
	CountedItem(const char* label, Menu* submenu = NULL)
		: MenuItem(label, submenu) {}
	virtual ~CountedItem() { sDestroyed++; }
};


int sUnmarked;

class UnmarkWatchingItem : public MenuItem {
public:
	UnmarkWatchingItem(const char* label) : MenuItem(label) {}
	// An item counts itself when it loses its mark, so a menu that cleared the mark without this
	// virtual call would leave the counter unchanged. IsMarked() is read before the base call
	// because that call changes the answer; unmarking an item that has no mark counts nothing.
	virtual void SetMarked(bool marked)
	{
		if (!marked && IsMarked())
			sUnmarked++;
		MenuItem::SetMarked(marked);
	}
};

}	// namespace


TEST(Menu, IndicesOutsideTheListGiveNull)
{
	Menu* menu = make_menu(MENU_TYPE_STANDARD, "abc");
	// 3 is the first index past the end of "abc", -1 the first before its start. A failed removal
	// has to leave all three items in place.
	static const int32 kIndices[] = { -1, 3, 100, -100 };
	for (int32 index : kIndices) {
		test_set_context("index %d", (int)index);
		EXPECT_EQ(menu->ItemAt(index), (MenuItem*)NULL);
		EXPECT_EQ(menu->RemoveItemAt(index), (MenuItem*)NULL);
		EXPECT_EQ(menu->CountItems(), 3);
	}
	test_clear_context();
	EXPECT_STREQ(menu->ItemAt(2)->Label(), "c");
	delete menu;
}


TEST(Menu, AddRemoveAndIndexOf)
{
	Menu* menu = make_menu(MENU_TYPE_STANDARD, "abcd");
	MenuItem* b = menu->ItemAt(1);
	EXPECT_EQ(b->OwnerMenu(), menu);
	EXPECT_EQ(menu->IndexOf(b), 1);

	MenuItem* removed = menu->RemoveItemAt(0);
	EXPECT_STREQ(removed->Label(), "a");
	EXPECT_EQ(removed->OwnerMenu(), (Menu*)NULL);
	EXPECT_EQ(menu->IndexOf(removed), -1);
	EXPECT_EQ(menu->IndexOf(b), 0);

	menu->RemoveItem(menu->ItemAt(2));
	EXPECT_STREQ(labels_of(menu), "bc");
	EXPECT_EQ(menu->CountItems(), 2);

	menu->AddItem(removed);
	EXPECT_STREQ(labels_of(menu), "bca");
	EXPECT_EQ(menu->IndexOf(NULL), -1);
	delete menu;
}


TEST(Menu, SeparatorsHaveNoLabelAndFindItemSkipsThem)
{
	Menu* menu = make_menu(MENU_TYPE_STANDARD, "a-B");
	MenuItem* separator = menu->ItemAt(1);
	EXPECT_EQ(separator->Label(), (const char*)NULL);
	EXPECT_EQ(separator->Type(), ITEM_TYPE_SEPARATOR);
	// The search for "B" has to get past the separator's null label. The match is case-sensitive,
	// and an empty string matches nothing, not even the separator.
	EXPECT_EQ(menu->FindItem("B"), menu->ItemAt(2));
	EXPECT_EQ(menu->FindItem("b"), (MenuItem*)NULL);
	EXPECT_EQ(menu->FindItem(""), (MenuItem*)NULL);
	delete menu;
}


TEST(Menu, DeletingAMenuDeletesItemsAndTheirSubmenus)
{
	ensure_heap();
	sDestroyed = 0;
	Menu* sub = new Menu(MENU_TYPE_STANDARD, "sub");
	sub->AddItem(new CountedItem("inner"));
	Menu* menu = new Menu(MENU_TYPE_MAIN, "main");
	CountedItem* outer = new CountedItem("outer", sub);
	EXPECT_EQ(sub->SuperItem(), outer);
	menu->AddItem(outer);
	menu->AddItem(new CountedItem("other"));
	delete menu;
	// outer and other belong to the menu, inner to the submenu that outer owns: three destructor
	// calls from one delete.
	EXPECT_EQ(sDestroyed, 3);
}


TEST(MenuItem, LabelsAreCopies)
{
	ensure_heap();
	char text[] = "first";
	MenuItem item(text);
	text[0] = 'X';
	EXPECT_STREQ(item.Label(), "first");
	// text reads "Xirst" at this point. The later write of 'Y' has to stay in the caller's array,
	// as the item takes a copy here too.
	item.SetLabel(text);
	text[0] = 'Y';
	EXPECT_STREQ(item.Label(), "Xirst");

	MenuItem unlabelled(NULL);
	EXPECT_EQ(unlabelled.Label(), (const char*)NULL);
	EXPECT_EQ(unlabelled.Type(), ITEM_TYPE_STANDARD);
	EXPECT_TRUE(unlabelled.IsEnabled());
}


TEST(MenuItem, MarkingFollowsTheMenuKind)
{
	static const struct {
		menu_type type;
		bool firstStaysMarked;
		const char* choiceText;
	} kCases[] = {
		{ MENU_TYPE_CHOICE, false, "b" },
		{ MENU_TYPE_STANDARD, true, NULL },
		{ MENU_TYPE_SAFE_MODE, true, NULL },
		{ MENU_TYPE_MAIN, true, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("menu type %d", kCases[i].type);
		Menu* menu = make_menu(kCases[i].type, "abc");
		menu->ItemAt(0)->SetMarked(true);
		menu->ItemAt(1)->SetMarked(true);
		EXPECT_EQ(menu->ItemAt(0)->IsMarked(), kCases[i].firstStaysMarked);
		EXPECT_TRUE(menu->ItemAt(1)->IsMarked());
		// In a choice menu b is the sole marked item, at index 1. In the other kinds a and b are
		// both marked and FindMarked() gives the first, at index 0.
		EXPECT_EQ(menu->FindMarked(), menu->ItemAt(
			kCases[i].firstStaysMarked ? 0 : 1));
		if (kCases[i].choiceText == NULL)
			EXPECT_EQ(menu->ChoiceText(), (const char*)NULL);
		else
			EXPECT_STREQ(menu->ChoiceText(), kCases[i].choiceText);
		delete menu;
	}
}


TEST(MenuItem, ChoiceTextFollowsEveryMarkAndSurvivesTheUnmark)
{
	ensure_heap();
	Menu* menu = new Menu(MENU_TYPE_CHOICE, NULL);
	sUnmarked = 0;
	MenuItem* a = new UnmarkWatchingItem("a");
	MenuItem* b = new UnmarkWatchingItem("b");
	menu->AddItem(a);
	menu->AddItem(b);
	a->SetMarked(true);
	b->SetMarked(true);
	// the unmarking went through the virtual operation
	EXPECT_EQ(sUnmarked, 1);
	EXPECT_STREQ(menu->ChoiceText(), "b");

	// the choice text is taken again even for an item marked already
	menu->SetChoiceText("stale");
	b->SetMarked(true);
	EXPECT_STREQ(menu->ChoiceText(), "b");

	b->SetMarked(false);
	EXPECT_EQ(menu->FindMarked(), (MenuItem*)NULL);
	EXPECT_STREQ(menu->ChoiceText(), "b");
	delete menu;
}


TEST(MenuItem, SelectionIsUniqueAndFindSelectedKeepsIndexWithoutOne)
{
	Menu* menu = make_menu(MENU_TYPE_STANDARD, "abc");
	// 77 is no index in this menu, so it shows whether a search without a result wrote to index. A
	// hit sets index to 2, hence the new value 5 before the second try.
	int32 index = 77;
	EXPECT_EQ(menu->FindSelected(&index), (MenuItem*)NULL);
	EXPECT_EQ(index, 77);

	menu->ItemAt(0)->Select(true);
	menu->ItemAt(2)->Select(true);
	EXPECT_FALSE(menu->ItemAt(0)->IsSelected());
	EXPECT_EQ(menu->FindSelected(&index), menu->ItemAt(2));
	EXPECT_EQ(index, 2);
	EXPECT_EQ(menu->FindSelected(), menu->ItemAt(2));

	menu->ItemAt(2)->Select(false);
	index = 5;
	EXPECT_EQ(menu->FindSelected(&index), (MenuItem*)NULL);
	EXPECT_EQ(index, 5);
	delete menu;
}


// Redraws reach the console only while the menu is shown, and only for
// changes.
TEST(MenuItem, RedrawsOnlyVisibleChanges)
{
	GridConsole console;
	Menu* menu = make_menu(MENU_TYPE_STANDARD, "abc");
	MenuItem* a = menu->ItemAt(0);
	MenuItem* b = menu->ItemAt(1);

	// The menu starts hidden. These calls still change the state: a ends up selected, b marked and
	// disabled, with no write to the console.
	a->Select(true);
	b->SetMarked(true);
	b->SetEnabled(false);
	menu->Draw(a);
	EXPECT_EQ(console.Writes(), 0);

	// Showing the menu draws nothing by itself, and the three calls repeat values set while it was
	// hidden, so the count stays at zero.
	menu->SetHidden(false);
	a->Select(true);
	b->SetEnabled(false);
	b->SetMarked(true);
	EXPECT_EQ(console.Writes(), 0);

	b->SetEnabled(true);
	int32 writes = console.Writes();
	EXPECT_GT(writes, 0);
	b->Select(true);
	EXPECT_GT(console.Writes(), writes);
	// item rows start at row 8; the old selection is redrawn unselected
	EXPECT_EQ(console.Grid().BackgroundAt(12, 8), 0);
	EXPECT_EQ(console.Grid().BackgroundAt(12, 9), 7);
	delete menu;
}


TEST(Menu, ShortcutsAreInheritedAndNearerOnesWin)
{
	ensure_heap();
	// The tree is main (a, b, to sub), then sub (c, d, to subsub), then subsub (e). A lookup
	// starts in the menu asked and climbs through the parents.
	Menu* main = make_menu(MENU_TYPE_MAIN, "ab");
	Menu* sub = make_menu(MENU_TYPE_STANDARD, "cd");
	Menu* subsub = make_menu(MENU_TYPE_STANDARD, "e");
	MenuItem* toSub = new MenuItem("to sub", sub);
	main->AddItem(toSub);
	MenuItem* toSubSub = new MenuItem("to subsub", subsub);
	sub->AddItem(toSubSub);

	main->ItemAt(0)->SetShortcut('x');
	sub->ItemAt(1)->SetShortcut('y');
	main->ItemAt(1)->SetShortcut('y');
	// Static, so that the lambdas need no capture and convert to plain function pointers. The hook
	// of sub stores key + 1, which tells the two apart.
	static char sLastKey;
	shortcut_hook mainHook = [](char key) { sLastKey = key; };
	shortcut_hook subHook = [](char key) { sLastKey = key + 1; };
	main->AddShortcut('s', mainHook);
	main->AddShortcut('t', mainHook);
	sub->AddShortcut('t', subHook);

	// From subsub, 'y' stops at item 1 of sub (d) before it reaches b in main; from main it finds
	// b, since a lookup doesn't descend. Items and hooks are looked up apart: 'x' gives an item
	// and no hook, 's' a hook and no item.
	static const struct {
		int menu;
		char key;
		int item;		// index in its own menu; -1 none
		int itemMenu;
		int hook;		// 0 none, 1 main's, 2 sub's
	} kCases[] = {
		{ 0, 'x', 0, 0, 0 },
		{ 2, 'x', 0, 0, 0 },
		{ 2, 'y', 1, 1, 0 },
		{ 0, 'y', 1, 0, 0 },
		{ 2, 's', -1, 0, 1 },
		{ 2, 't', -1, 0, 2 },
		{ 0, 't', -1, 0, 1 },
		{ 1, 'z', -1, 0, 0 },
		{ 1, 0, -1, 0, 0 },
	};
	Menu* menus[] = { main, sub, subsub };
	shortcut_hook hooks[] = { NULL, mainHook, subHook };
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("menu %d key '%c'", kCases[i].menu, kCases[i].key);
		Menu* menu = menus[kCases[i].menu];
		MenuItem* expected = kCases[i].item < 0 ? NULL
			: menus[kCases[i].itemMenu]->ItemAt(kCases[i].item);
		EXPECT_EQ(menu->FindItemByShortcut(kCases[i].key), expected);
		EXPECT_EQ((void*)menu->FindShortcut(kCases[i].key),
			(void*)hooks[kCases[i].hook]);
	}
	test_clear_context();
	// From subsub the nearest hook for 't' is the one of sub, which stores 't' + 1 = 'u'; the one
	// of main would store 't'.
	subsub->FindShortcut('t')('t');
	EXPECT_EQ(sLastKey, 'u');
	delete main;
}


TEST(Menu, SortingIsStable)
{
	static const struct {
		const char* labels;
		// The comparator that returns true for everything runs on lists of zero and one item,
		// where no order can change. The one that returns false calls all items equal, so "dbca"
		// has to stay as it is.
		bool (*less)(const MenuItem*, const MenuItem*);
		const char* sorted;
	} kCases[] = {
		{ "dbca", [](const MenuItem* a, const MenuItem* b) {
			return strcmp(a->Label(), b->Label()) < 0; }, "abcd" },
		{ "dbca", [](const MenuItem*, const MenuItem*) { return false; },
			"dbca" },
		// vowels first, each group in its old order
		{ "xayezu", [](const MenuItem* a, const MenuItem* b) {
			return strchr("aeiou", a->Label()[0]) != NULL
				&& strchr("aeiou", b->Label()[0]) == NULL; }, "aeuxyz" },
		{ "", [](const MenuItem*, const MenuItem*) { return true; }, "" },
		{ "a", [](const MenuItem*, const MenuItem*) { return true; }, "a" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].labels);
		Menu* menu = make_menu(MENU_TYPE_STANDARD, kCases[i].labels);
		menu->SortItems(kCases[i].less);
		EXPECT_STREQ(labels_of(menu), kCases[i].sorted);
		delete menu;
	}
}
