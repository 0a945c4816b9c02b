#ifndef KELVO_PLATFORM_TEXT_MENU_H
#define KELVO_PLATFORM_TEXT_MENU_H

// The text menu renderer both platforms run their menus with: it draws on
// gConsoleNode and reads keys with console_wait_for_key().

#include <system/defs.h>

class Menu;
class MenuItem;

// Returns when the user leaves the menu.
void platform_generic_run_text_menu(Menu* menu);
// Redraws the item's line (and help text) when its menu is on screen.
void platform_generic_update_text_menu_item(Menu* menu, MenuItem* item);
// Reads a line for the item on its row: the length typed for Enter, 0 for
// Escape or when the item's row is not on screen.
size_t platform_generic_get_user_input_text(Menu* menu, MenuItem* item,
	char* buffer, size_t bufferSize);

#endif
