// The menu operations of the platform interface, the same on every
// platform: the text renderer's keyboard loop over the console.

#include "text_menu.h"

#include <boot/key_codes.h>
#include <boot/menu.h>
#include <boot/platform.h>

#include "text_menu_drawing.h"

namespace {

bool
is_selectable(MenuItem* item)
{
	return item != NULL && item->IsEnabled()
		&& item->Type() != ITEM_TYPE_SEPARATOR;
}


// the item count when no item is selectable
int32
first_selectable_item(Menu* menu)
{
	int32 count = menu->CountItems();
	for (int32 index = 0; index < count; index++) {
		if (is_selectable(menu->ItemAt(index)))
			return index;
	}
	return count;
}


// -1 when no item is selectable
int32
last_selectable_item(Menu* menu)
{
	for (int32 index = menu->CountItems() - 1; index >= 0; index--) {
		if (is_selectable(menu->ItemAt(index)))
			return index;
	}
	return -1;
}


int32
select_previous_valid_item(Menu* menu, int32 index)
{
	if (index >= menu->CountItems())
		return index;
	for (; index >= 0; index--) {
		if (is_selectable(menu->ItemAt(index)))
			return index;
	}
	return first_selectable_item(menu);
}


int32
select_next_valid_item(Menu* menu, int32 index)
{
	int32 count = menu->CountItems();
	if (index < 0)
		index = 0;
	for (; index < count; index++) {
		if (is_selectable(menu->ItemAt(index)))
			return index;
	}
	return last_selectable_item(menu);
}


// Scrolls so that the item's row is on screen; the whole menu is redrawn
// only when the scroll position changes.
void
make_item_visible(Menu* menu, int32 index)
{
	int32 offset = gMenuOffset;
	if (index < gMenuOffset)
		gMenuOffset = index;
	if (index >= gMenuOffset + menu_height())
		gMenuOffset = index + 1 - menu_height();
	if (gMenuOffset != offset)
		draw_menu(menu);
}


// The index a navigation key leads to from the current one; the current
// index for any other key.
int32
navigate(Menu* menu, int32 index, int key)
{
	int32 page = menu_height() - 1;
	switch (key) {
		case KEY_CURSOR_UP:
		case 'k':
		case 'K':
			return select_previous_valid_item(menu, index - 1);
		case KEY_CURSOR_DOWN:
		case 'j':
		case 'J':
			return select_next_valid_item(menu, index + 1);
		case KEY_CURSOR_LEFT:
		case KEY_PAGE_UP:
			return select_previous_valid_item(menu, index - page);
		case KEY_CURSOR_RIGHT:
		case KEY_PAGE_DOWN:
			return select_next_valid_item(menu, index + page);
		case KEY_HOME:
			return first_selectable_item(menu);
		case KEY_END:
			return last_selectable_item(menu);
		case KEY_TAB:
		{
			int32 next = select_next_valid_item(menu, index + 1);
			return next != index ? next : first_selectable_item(menu);
		}
	}
	return index;
}


bool
is_navigation_key(int key)
{
	switch (key) {
		case KEY_CURSOR_UP: case 'k': case 'K':
		case KEY_CURSOR_DOWN: case 'j': case 'J':
		case KEY_CURSOR_LEFT: case KEY_PAGE_UP:
		case KEY_CURSOR_RIGHT: case KEY_PAGE_DOWN:
		case KEY_HOME: case KEY_END: case KEY_TAB:
			return true;
	}
	return false;
}


void run_menu(Menu* menu);


// Runs the item's submenu with this menu hidden, then shows this menu
// again as it was.
void
run_submenu(Menu* menu, MenuItem* item, int32& index)
{
	menu->SetHidden(true);
	int32 offset = gMenuOffset;
	run_menu(item->Submenu());
	if (item->Target() != NULL)
		item->Target()(menu, item);
	gMenuOffset = offset;
	menu->FindSelected(&index);
	menu->SetHidden(false);
	draw_menu(menu);
}


// true: the menu is left.
bool
invoke_item(Menu* menu, MenuItem* item, int32& index, int key)
{
	if (item->Submenu() != NULL && key == KEY_ENTER) {
		run_submenu(menu, item, index);
		return false;
	}

	if (item->Type() == ITEM_TYPE_MARKABLE) {
		item->SetMarked(!item->IsMarked());
		// a shortcut may invoke an item of a menu further up
		if (item->OwnerMenu() != NULL)
			platform_generic_update_text_menu_item(item->OwnerMenu(), item);
		if (item->Target() != NULL)
			item->Target()(menu, item);
		return false;
	}

	if (key != KEY_ENTER)
		return false;

	// type 3 is not given out; it acts as an item that is not a choice
	if (menu->Type() == MENU_TYPE_CHOICE && item->Type() != 3
		&& item->Type() != ITEM_TYPE_NO_CHOICE) {
		item->SetMarked(true);
	}
	if (item->Target() != NULL)
		item->Target()(menu, item);
	return true;
}


// Keys that neither move nor invoke: a shortcut of this menu or of one
// above it.
bool
handle_shortcut(Menu* menu, int32& index, int key)
{
	char character = (char)key;
	if (shortcut_hook function = menu->FindShortcut(character)) {
		function(character);
		return false;
	}
	MenuItem* item = menu->FindItemByShortcut(character);
	if (item == NULL)
		return false;
	return invoke_item(menu, item, index, KEY_ENTER);
}


void
run_menu(Menu* menu)
{
	gMenuOffset = 0;
	menu->Entered();
	menu->SetHidden(false);
	draw_menu(menu);

	int32 index = 0;
	if (menu->FindSelected(&index) == NULL && menu->ItemAt(0) != NULL)
		menu->ItemAt(0)->Select(true);
	make_item_visible(menu, index);

	for (;;) {
		int key = console_wait_for_key();
		MenuItem* item = menu->ItemAt(index);

		if (is_navigation_key(key)) {
			if (item == NULL)
				continue;
			int32 next = navigate(menu, index, key);
			MenuItem* nextItem = menu->ItemAt(next);
			// a menu without selectable items leads nowhere
			if (next == index || nextItem == NULL)
				continue;
			index = next;
			nextItem->Select(true);
			make_item_visible(menu, index);
			continue;
		}

		if (key == KEY_ENTER || key == KEY_SPACE) {
			if (item != NULL && invoke_item(menu, item, index, key))
				break;
			continue;
		}

		if (key == KEY_ESCAPE && menu->Type() != MENU_TYPE_MAIN)
			break;

		if (handle_shortcut(menu, index, key))
			break;
	}

	menu->SetHidden(true);
	menu->Exited();
}

}	// namespace


void
platform_generic_run_text_menu(Menu* menu)
{
	run_menu(menu);
}


void
platform_generic_update_text_menu_item(Menu* menu, MenuItem* item)
{
	if (menu->IsHidden())
		return;
	int32 index = menu->IndexOf(item);
	if (index >= 0)
		print_item_at(index, item, true);
}


void
platform_run_menu(Menu* menu)
{
	platform_generic_run_text_menu(menu);
}


void
platform_update_menu_item(Menu* menu, MenuItem* item)
{
	platform_generic_update_text_menu_item(menu, item);
}


size_t
platform_get_user_input_text(Menu* menu, MenuItem* item, char* buffer,
	size_t bufferSize)
{
	return platform_generic_get_user_input_text(menu, item, buffer,
		bufferSize);
}
