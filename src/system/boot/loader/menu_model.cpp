// A menu: its items in display order, its kind and title, and the keyboard
// shortcuts it defines for itself and its submenus.

#include <boot/menu.h>

#include <new>
#include <string.h>

#include <boot/platform.h>


// Keeps the items in a linked list with a separate count, and the shortcuts in a singly linked
// list of its own. Adding an item hands it to the menu, which deletes whatever is still listed
// when it is destroyed; removing it hands it back to the caller. Shortcut lookups start here and
// climb through the super items, while drawing and running go to the platform code.
Menu::Menu(menu_type type, const char* title)
	:
	fTitle(title),
	fChoiceText(NULL),
	fCount(0),
	fHidden(true),
	fType(type),
	fSuperItem(NULL),
	fShortcuts(NULL)
{
}


Menu::~Menu()
{
	// Each item is unlinked before it is deleted, so the list never holds a dead item and the loop
	// ends when index 0 has none.
	while (MenuItem* item = RemoveItemAt(0))
		delete item;
	while (menu_shortcut* shortcut = fShortcuts) {
		fShortcuts = shortcut->next;
		delete shortcut;
	}
}


void
Menu::Entered()
{
}


void
Menu::Exited()
{
}


void
Menu::AddItem(MenuItem* item)
{
	// The back pointer lets the item redraw itself and find its marked or selected siblings
	// through this menu.
	fItems.Insert(item);
	item->SetMenu(this);
	fCount++;
}


status_code
Menu::AddSeparatorItem()
{
	MenuItem* item = new (std::nothrow) MenuItem(NULL);
	if (item == NULL)
		return STATUS_NO_MEMORY;
	item->SetType(ITEM_TYPE_SEPARATOR);
	AddItem(item);
	return STATUS_OK;
}


void
Menu::RemoveItem(MenuItem* item)
{
	// The item must be in this menu, since the count drops without a check. It is not deleted.
	item->SetMenu(NULL);
	fItems.Remove(item);
	fCount--;
}


MenuItem*
Menu::RemoveItemAt(int32 index)
{
	MenuItem* item = ItemAt(index);
	if (item != NULL)
		RemoveItem(item);
	return item;
}


MenuItem*
Menu::ItemAt(int32 index) const
{
	// The walk below relies on this range check: it follows index links without testing for the
	// end of the list.
	if (index < 0 || index >= fCount)
		return NULL;
	MenuItem* item = fItems.Head();
	while (index-- > 0)
		item = fItems.GetNext(item);
	return item;
}


int32
Menu::IndexOf(const MenuItem* item) const
{
	int32 index = 0;
	for (MenuItem* current = fItems.Head(); current != NULL;
			current = fItems.GetNext(current), index++) {
		if (current == item)
			return index;
	}
	return -1;
}


MenuItem*
Menu::FindItem(const char* label) const
{
	for (MenuItem* item = fItems.Head(); item != NULL;
			item = fItems.GetNext(item)) {
		if (item->Label() != NULL && strcmp(item->Label(), label) == 0)
			return item;
	}
	return NULL;
}


MenuItem*
Menu::FindMarked() const
{
	for (MenuItem* item = fItems.Head(); item != NULL;
			item = fItems.GetNext(item)) {
		if (item->IsMarked())
			return item;
	}
	return NULL;
}


MenuItem*
Menu::FindSelected(int32* index) const
{
	int32 position = 0;
	for (MenuItem* item = fItems.Head(); item != NULL;
			item = fItems.GetNext(item), position++) {
		if (!item->IsSelected())
			continue;
		// The position is written only on a match; otherwise the caller's variable keeps its
		// value.
		if (index != NULL)
			*index = position;
		return item;
	}
	return NULL;
}


Menu*
Menu::_SuperMenu() const
{
	return fSuperItem != NULL ? fSuperItem->OwnerMenu() : NULL;
}


// A nearer menu's definition hides one further up the tree.
MenuItem*
Menu::FindItemByShortcut(char key) const
{
	// Items start out with shortcut 0, so a search for 0 would match the first item without one.
	if (key == 0)
		return NULL;
	for (const Menu* menu = this; menu != NULL; menu = menu->_SuperMenu()) {
		for (MenuItem* item = menu->fItems.Head(); item != NULL;
				item = menu->fItems.GetNext(item)) {
			if (item->Shortcut() == key)
				return item;
		}
	}
	return NULL;
}


void
Menu::AddShortcut(char key, shortcut_hook function)
{
	menu_shortcut* shortcut = new (std::nothrow) menu_shortcut;
	if (shortcut == NULL)
		return;
	// New entries go to the front, so a later definition of the same key hides the earlier one in
	// FindShortcut().
	shortcut->next = fShortcuts;
	shortcut->function = function;
	shortcut->key = key;
	fShortcuts = shortcut;
}


shortcut_hook
Menu::FindShortcut(char key) const
{
	if (key == 0)
		return NULL;
	for (const Menu* menu = this; menu != NULL; menu = menu->_SuperMenu()) {
		for (menu_shortcut* shortcut = menu->fShortcuts; shortcut != NULL;
				shortcut = shortcut->next) {
			if (shortcut->key == key)
				return shortcut->function;
		}
	}
	return NULL;
}


// Selection sort on the list: the earliest of the least items moves in front
// of the unsorted part, so equal items keep their order.
void
Menu::SortItems(bool (*less)(const MenuItem* a, const MenuItem* b))
{
	fItems.Sort(less);
}


void
Menu::Draw(MenuItem* item)
{
	// Items may change state while the menu is hidden; nothing reaches the screen then.
	if (!fHidden)
		platform_update_menu_item(this, item);
}


void
Menu::Run()
{
	platform_run_menu(this);
}
