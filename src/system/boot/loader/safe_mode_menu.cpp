// The safe-mode options menu.

#include <new>

#include <boot/platform.h>
#include <boot/safe_mode_options.h>

#include "boot_menus.h"


// Builds the safe-mode menu in a fixed order: the general switches, whatever the platform adds,
// then the submenu for disabling components and the way back to the main menu. Returns NULL only
// when the menu itself cannot be allocated; without the submenu, the rest is still built.
Menu*
add_safe_mode_menu()
{
	Menu* menu = new(std::nothrow) Menu(MENU_TYPE_SAFE_MODE,
		"Safe Mode Options");
	if (menu == NULL)
		return NULL;

	add_option_item(menu, "Safe mode", SAFE_MODE_OPTION_SAFE_MODE,
		"Puts the system into safe mode. This can be enabled independently "
		"from the other options.");
	add_option_item(menu, "Disable user add-ons",
		SAFE_MODE_OPTION_DISABLE_USER_ADDONS,
		"Prevents all user installed add-ons from being loaded. Only the "
		"add-ons in the system directory will be used.");
	add_option_item(menu, "Disable IDE DMA", SAFE_MODE_OPTION_DISABLE_IDE_DMA,
		"Disables IDE DMA, increasing IDE compatibility at the expense of "
		"performance.");
	add_option_item(menu, "Ignore memory beyond 4 GiB",
		SAFE_MODE_OPTION_4GB_MEMORY_LIMIT,
		"Ignores all memory beyond the 4 GiB address limit, overriding the "
		"setting in the kernel settings file.");

	platform_add_menus(menu);

	menu->AddSeparatorItem();
	if (Menu* blocklistMenu = new_blocklist_root_menu()) {
		MenuItem* item = add_menu_item(menu, new(std::nothrow)
			MenuItem("Disable system components", blocklistMenu));
		// The submenu is reachable only through its item. If there is no item, nothing else would
		// free the submenu, so it is deleted here.
		if (item != NULL) {
			item->SetHelpText("Allows to select system files that shall be "
				"ignored. Useful e.g. to disable drivers temporarily.");
		} else
			delete blocklistMenu;
	}

	menu->AddSeparatorItem();
	add_menu_item(menu, new(std::nothrow) MenuItem("Return to main menu"));
	return menu;
}
