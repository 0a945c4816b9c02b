#ifndef KELVO_BOOT_MENU_H
#define KELVO_BOOT_MENU_H

// The boot menu's model: menus of items, with the rules that at most one
// item of a menu is selected and at most one of a choice menu is marked.
// The model never draws; it asks the platform to redraw an item whose
// visible state changed while its menu is on screen.

#include <system/defs.h>
#include <util/DoublyLinkedList.h>

class BootVolume;
class Menu;
class MenuItem;
class PathBlocklist;

enum menu_type {
	MENU_TYPE_MAIN = 1,			// Escape does not leave it
	MENU_TYPE_SAFE_MODE = 2,
	MENU_TYPE_STANDARD = 3,
	MENU_TYPE_CHOICE = 4		// one of many; the marked label is the choice
};

enum menu_item_type {
	ITEM_TYPE_STANDARD = 1,		// Enter closes its menu
	ITEM_TYPE_MARKABLE = 2,		// a check box
	// 3 is not given out; in a choice menu it behaves like ITEM_TYPE_NO_CHOICE
	ITEM_TYPE_NO_CHOICE = 4,	// an action in a choice menu; never marked
	ITEM_TYPE_SEPARATOR = 5		// an empty line, never selected
};

typedef bool (*menu_item_hook)(Menu* menu, MenuItem* item);
typedef void (*shortcut_hook)(char key);

struct menu_shortcut {
	menu_shortcut* next;
	shortcut_hook function;
	char key;
};

class MenuItem {
public:
	MenuItem(const char* label, Menu* submenu = NULL);
	virtual ~MenuItem();

	virtual void SetMarked(bool marked);

	void SetLabel(const char* label);
	void SetTarget(menu_item_hook target) { fTarget = target; }
	void SetType(menu_item_type type) { fType = type; }
	void SetData(const void* data) { fData = data; }
	void SetHelpText(const char* text) { fHelpText = text; }
	void SetShortcut(char key) { fShortcut = key; }
	// Does not touch any item list.
	void SetMenu(Menu* menu) { fMenu = menu; }
	// A previous submenu is neither deleted nor unlinked.
	void SetSubmenu(Menu* submenu);
	void SetEnabled(bool enabled);
	void Select(bool selected);

	const char* Label() const { return fLabel; }
	menu_item_hook Target() const { return fTarget; }
	bool IsMarked() const { return fMarked; }
	bool IsSelected() const { return fSelected; }
	bool IsEnabled() const { return fEnabled; }
	menu_item_type Type() const { return fType; }
	Menu* OwnerMenu() const { return fMenu; }
	Menu* Submenu() const { return fSubmenu; }
	const void* Data() const { return fData; }
	const char* HelpText() const { return fHelpText; }
	char Shortcut() const { return fShortcut; }

private:
	friend class Menu;

	DoublyLinkedListLink<MenuItem> fLink;
	char* fLabel;
	menu_item_hook fTarget;
	bool fMarked;
	bool fSelected;
	bool fEnabled;
	menu_item_type fType;
	Menu* fMenu;
	Menu* fSubmenu;
	const void* fData;
	const char* fHelpText;
	char fShortcut;
};

class Menu {
public:
	typedef DoublyLinkedList<MenuItem,
		DoublyLinkedListMemberGetLink<MenuItem, &MenuItem::fLink> > ItemList;

	Menu(menu_type type, const char* title);
	virtual ~Menu();

	// Called by the renderer before it first draws the menu and when the
	// menu is left.
	virtual void Entered();
	virtual void Exited();

	const char* Title() const { return fTitle; }
	void SetTitle(const char* title) { fTitle = title; }
	const char* ChoiceText() const { return fChoiceText; }
	void SetChoiceText(const char* text) { fChoiceText = text; }
	bool IsHidden() const { return fHidden; }
	void SetHidden(bool hidden) { fHidden = hidden; }
	menu_type Type() const { return fType; }
	MenuItem* SuperItem() const { return fSuperItem; }
	void SetSuperItem(MenuItem* item) { fSuperItem = item; }
	int32 CountItems() const { return fCount; }

	void AddItem(MenuItem* item);
	status_code AddSeparatorItem();
	// The caller guarantees that the item is in this menu.
	void RemoveItem(MenuItem* item);
	MenuItem* RemoveItemAt(int32 index);

	MenuItem* ItemAt(int32 index) const;
	int32 IndexOf(const MenuItem* item) const;
	// Display order, for walking all items without ItemAt() per index.
	ItemList::Iterator ItemIterator() { return fItems.GetIterator(); }

	MenuItem* FindItem(const char* label) const;
	MenuItem* FindMarked() const;
	// Stores the position only when an item is found and index is non-null.
	MenuItem* FindSelected(int32* index = NULL) const;

	// Both look in this menu first, then in the menus above it.
	MenuItem* FindItemByShortcut(char key) const;
	void AddShortcut(char key, shortcut_hook function);
	shortcut_hook FindShortcut(char key) const;

	// Stable: equal items keep their order.
	void SortItems(bool (*less)(const MenuItem* a, const MenuItem* b));

	// Redraws the item when the menu is on screen.
	void Draw(MenuItem* item);
	// Returns when the user leaves the menu.
	void Run();

private:
	// The menu that holds the item whose submenu this menu is, or null.
	Menu* _SuperMenu() const;

	const char* fTitle;
	const char* fChoiceText;
	int32 fCount;
	bool fHidden;
	ItemList fItems;
	menu_type fType;
	MenuItem* fSuperItem;
	menu_shortcut* fShortcuts;
};

// Runs the boot menu; a negative result gives up booting.
status_code user_menu(BootVolume& bootVolume, PathBlocklist& pathBlocklist);

#endif
