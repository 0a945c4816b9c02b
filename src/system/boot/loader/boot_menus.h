#ifndef KELVO_LOADER_BOOT_MENUS_H
#define KELVO_LOADER_BOOT_MENUS_H

// The pieces of the boot menu tree, built anew by every user_menu() call;
// what they share is valid while it runs.

#include <boot/menu.h>

class BootVolume;
class Directory;
class PathBlocklist;
class StringBuffer;

// The caller's boot volume and blocklist, while user_menu() runs.
BootVolume& menu_boot_volume();
PathBlocklist& menu_path_blocklist();

// The collected safe-mode text; it lives for the whole boot.
StringBuffer& safe_mode_options_buffer();

// Relabels the last item of the main menu after a boot volume change.
void update_continue_booting_menu_item(status_code status);

// Appends the item when there is one; items that could not be allocated
// are left out of the menus.
MenuItem* add_menu_item(Menu* menu, MenuItem* item);
// A check box carrying an option name of the safe-mode text.
MenuItem* add_option_item(Menu* menu, const char* label, const char* option,
	const char* helpText);

// Offers every mounted volume of the root directory to add, which adds
// its items for it or passes it by; returns the number it took.
typedef bool (*volume_items_adder)(Menu* menu, Directory* volume);
int32 add_items_for_volumes(Menu* menu, volume_items_adder add);

Menu* add_boot_volume_menu();
Menu* add_safe_mode_menu();
Menu* add_debug_menu();
// The menus of the components to disable, kept while it exists.
Menu* new_blocklist_root_menu();

#endif
