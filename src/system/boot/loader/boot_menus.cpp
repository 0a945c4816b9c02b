// The boot menu: the main menu, running it, and turning what was chosen into
// the safe-mode settings for the kernel.

#include "boot_menus.h"

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include <boot/boot_volume.h>
#include <boot/loader.h>
#include <boot/path_blocklist.h>
#include <boot/platform.h>
#include <boot/safe_mode_options.h>
#include <boot/string_buffer.h>
#include <boot/vfs.h>

// Builds the menu tree, runs it and then collects the marked options and the blocked paths into
// one text for add_safe_mode_settings(). user_menu() stores the caller's volume and blocklist in
// statics first, because the submenu builders and the item hooks reach them through the accessors,
// and clears them at the end. The accessors dereference those pointers unchecked, so they may be
// called only while user_menu() runs. The text buffer is an object of its own and outlives the
// call.
static Menu* sMainMenu = NULL;
static MenuItem* sContinueItem = NULL;
static BootVolume* sBootVolume = NULL;
static PathBlocklist* sPathBlocklist = NULL;
static StringBuffer sSafeModeOptionsBuffer;


BootVolume&
menu_boot_volume()
{
	return *sBootVolume;
}


PathBlocklist&
menu_path_blocklist()
{
	return *sPathBlocklist;
}


StringBuffer&
safe_mode_options_buffer()
{
	return sSafeModeOptionsBuffer;
}


// Returns the item as given, so a failed allocation passes through as null and callers need a
// single check for it.
MenuItem*
add_menu_item(Menu* menu, MenuItem* item)
{
	if (menu != NULL && item != NULL)
		menu->AddItem(item);
	return item;
}


MenuItem*
add_option_item(Menu* menu, const char* label, const char* option,
	const char* helpText)
{
	MenuItem* item = add_menu_item(menu, new(std::nothrow) MenuItem(label));
	if (item != NULL) {
		item->SetType(ITEM_TYPE_MARKABLE);
		item->SetData(option);
		item->SetHelpText(helpText);
	}
	return item;
}


void
update_continue_booting_menu_item(status_code status)
{
	// Null until add_continue_item() has run, when the item could not be allocated, and again
	// after user_menu() is done.
	if (sContinueItem == NULL)
		return;
	if (status == STATUS_OK) {
		sContinueItem->SetLabel("Continue booting");
		sContinueItem->SetEnabled(true);
		sContinueItem->Select(true);
		return;
	}
	char label[128];
	snprintf(label, sizeof(label), "Cannot continue booting (%s)",
		strerror(status));
	sContinueItem->SetLabel(label);
	sContinueItem->SetEnabled(false);
}


static bool
user_menu_reboot(Menu* menu, MenuItem* item)
{
	platform_exit();
}


// Takes over the submenu: when no item can be made for it, it is deleted and null returned. A
// pointer returned from here is thus part of the menu tree and goes away with it.
static Menu*
add_submenu_item(Menu* menu, const char* label, Menu* submenu)
{
	if (submenu == NULL)
		return NULL;
	if (add_menu_item(menu, new(std::nothrow) MenuItem(label, submenu))
			== NULL) {
		delete submenu;
		return NULL;
	}
	return submenu;
}


static void
add_continue_item(Menu* menu)
{
	sContinueItem = add_menu_item(menu,
		new(std::nothrow) MenuItem("Continue booting"));
	if (sContinueItem == NULL)
		return;
	if (sBootVolume->RootDirectory() != NULL) {
		sContinueItem->SetShortcut('b');
		return;
	}
	sContinueItem->SetLabel(
		"Cannot continue booting (Boot volume is not valid)");
	sContinueItem->SetEnabled(false);
	// The first item is the boot volume menu if that could be built, which is where a valid volume
	// can be picked.
	if (MenuItem* first = menu->ItemAt(0))
		first->Select(true);
}


// The lines of the marked items that carry an option name.
static void
append_marked_options(Menu* menu)
{
	if (menu == NULL)
		return;
	for (Menu::ItemList::Iterator iterator = menu->ItemIterator();
			MenuItem* item = iterator.Next();) {
		if (!item->IsMarked() || item->Data() == NULL)
			continue;
		// A failed append is only logged, so the remaining marked items still get their turn.
		if (!safe_mode_append_option(sSafeModeOptionsBuffer,
				(const char*)item->Data())) {
			dprintf("apply_safe_mode_options(): failed to append option to "
				"buffer\n");
		}
	}
}


static void
apply_safe_mode_options(Menu* safeModeMenu, Menu* debugMenu)
{
	append_marked_options(safeModeMenu);
	append_marked_options(debugMenu);
	if (!safe_mode_append_path_blocklist(sSafeModeOptionsBuffer,
			*sPathBlocklist)) {
		dprintf("apply_safe_mode_options(): failed to append path blocklist "
			"to buffer\n");
	}
	add_safe_mode_settings(sSafeModeOptionsBuffer.String());
}


int32
add_items_for_volumes(Menu* menu, volume_items_adder add)
{
	void* cookie;
	if (gRoot->Open(&cookie, O_RDONLY) != STATUS_OK)
		return 0;

	int32 count = 0;
	Node* node;
	while (gRoot->GetNextNode(cookie, &node) == STATUS_OK) {
		// The cast needs the entries of gRoot to be directories, as the root directories of
		// mounted volumes are.
		if (add(menu, static_cast<Directory*>(node)))
			count++;
	}
	gRoot->Close(cookie);
	return count;
}


status_code
user_menu(BootVolume& bootVolume, PathBlocklist& pathBlocklist)
{
	// Set before any submenu is built: add_boot_volume_menu() already asks for the boot volume
	// while it lists the volumes.
	sBootVolume = &bootVolume;
	sPathBlocklist = &pathBlocklist;

	sMainMenu = new(std::nothrow) Menu(MENU_TYPE_MAIN, NULL);
	if (sMainMenu == NULL)
		return STATUS_NO_MEMORY;
	add_submenu_item(sMainMenu, "Select boot volume/state",
		add_boot_volume_menu());
	Menu* safeModeMenu = add_submenu_item(sMainMenu,
		"Select safe mode options", add_safe_mode_menu());
	Menu* debugMenu = add_submenu_item(sMainMenu, "Select debug options",
		add_debug_menu());
	platform_add_menus(sMainMenu);
	sMainMenu->AddSeparatorItem();
	MenuItem* reboot = add_menu_item(sMainMenu,
		new(std::nothrow) MenuItem("Reboot"));
	if (reboot != NULL) {
		reboot->SetTarget(user_menu_reboot);
		reboot->SetShortcut('r');
	}
	// Comes after the other items, since it may select the first one, which has to exist by then.
	add_continue_item(sMainMenu);

	platform_run_menu(sMainMenu);

	// Has to run before the menus are deleted, as the marks are read from their items.
	apply_safe_mode_options(safeModeMenu, debugMenu);

	delete sMainMenu;
	sMainMenu = NULL;
	// The item went with the main menu; null turns later calls of
	// update_continue_booting_menu_item() into no-ops.
	sContinueItem = NULL;
	sBootVolume = NULL;
	sPathBlocklist = NULL;
	return STATUS_OK;
}
