// The platform's items of the main and safe-mode menus.

#include "machine_menus.h"

#include <new>
#include <stdio.h>

#include <boot/safe_mode_options.h>

namespace {

// Builds menu items from constant safe-mode entries and from the machine's video modes and
// processor features. Safe-mode items are markable and carry their option as data, while the video
// modes form a choice submenu whose items carry the mode number. The submenu hangs on one item of
// the main menu, and machine_chosen_video_mode later reads the number back through that same item.
// No state is kept here between the calls.
struct SafeModeItem {
	const char* label;
	const char* option;
	const char* help;
};

const SafeModeItem kFailSafeVideo = { "Use fail-safe graphics driver",
	SAFE_MODE_OPTION_FAIL_SAFE_VIDEO_MODE,
	"The system will use VESA mode and won't try to use any video graphics "
		"drivers." };
const SafeModeItem kDisableAcpi = { "Disable ACPI",
	SAFE_MODE_OPTION_DISABLE_ACPI,
	"Disables Advanced Configuration and Power Interface hardware support, "
		"overriding the ACPI setting in the kernel settings file." };
const SafeModeItem kDisableIoapic = { "Disable IO-APIC",
	SAFE_MODE_OPTION_DISABLE_IOAPIC,
	"Disables using the IO APIC for interrupt routing, forcing the use of "
		"the legacy PIC instead." };
const SafeModeItem kDisableApic = { "Disable local APIC",
	SAFE_MODE_OPTION_DISABLE_APIC,
	"Disables using the local APIC, also disables SMP." };
const SafeModeItem kDisableX2apic = { "Disable X2APIC",
	SAFE_MODE_OPTION_DISABLE_X2APIC, "Disables using X2APIC." };
const SafeModeItem kDisableSmepSmap = { "Disable SMEP and SMAP",
	SAFE_MODE_OPTION_DISABLE_SMEP_SMAP, "Disables using SMEP and SMAP." };
const SafeModeItem kDisableSmp = { "Disable SMP",
	SAFE_MODE_OPTION_DISABLE_SMP, "Disables all but one CPU core." };


void
add_safe_mode_item(Menu* menu, const SafeModeItem& entry)
{
	MenuItem* item = new (std::nothrow) MenuItem(entry.label);
	if (item == NULL)
		return;
	item->SetType(ITEM_TYPE_MARKABLE);
	item->SetData(entry.option);
	item->SetHelpText(entry.help);
	menu->AddItem(item);
}


// One item per mode, the current one marked and selected, then a way back
// that chooses nothing.
Menu*
video_mode_menu(const machine_video_modes& modes)
{
	Menu* menu = new (std::nothrow) Menu(MENU_TYPE_CHOICE,
		"Select Video Mode");
	if (menu == NULL)
		return NULL;

	// The second bound keeps the index inside the fixed array even if count is larger than its
	// capacity.
	for (int32 i = 0; i < modes.count && i < MACHINE_MAX_VIDEO_MODES; i++) {
		const machine_video_mode& mode = modes.modes[i];
		char label[64];
		snprintf(label, sizeof(label), "%lux%lu %lu bit",
			(unsigned long)mode.width, (unsigned long)mode.height,
			(unsigned long)mode.bitsPerPixel);
		MenuItem* item = new (std::nothrow) MenuItem(label);
		// A mode without an item is skipped, but i still counts modes, so the mark below cannot
		// slip to a neighbour.
		if (item == NULL)
			continue;
		// The number itself is stored in the pointer, which does not refer to any memory.
		// machine_chosen_video_mode undoes the cast, so both places must change together.
		item->SetData((const void*)(addr_t)mode.number);
		menu->AddItem(item);
		// A current of -1 matches no index and leaves the whole choice unmarked.
		if (i == modes.current) {
			item->SetMarked(true);
			item->Select(true);
		}
	}

	menu->AddSeparatorItem();
	MenuItem* back = new (std::nothrow) MenuItem("Return to main menu");
	if (back != NULL) {
		back->SetType(ITEM_TYPE_NO_CHOICE);
		menu->AddItem(back);
	}
	return menu;
}


}	// namespace


void
machine_add_video_mode_item(Menu* menu, const machine_video_modes& modes,
	menu_item_hook hook)
{
	// Leaving before the submenu is built avoids a choice that offers nothing but the way back.
	if (modes.count <= 0)
		return;
	Menu* choice = video_mode_menu(modes);
	if (choice == NULL)
		return;
	MenuItem* item = new (std::nothrow) MenuItem("Select video mode", choice);
	if (item == NULL) {
		// No item has taken the submenu yet, so it must be deleted here or it would leak.
		delete choice;
		return;
	}
	item->SetTarget(hook);
	item->SetShortcut('v');
	menu->AddItem(item);
}


int64
machine_chosen_video_mode(MenuItem* item)
{
	Menu* modes = item->Submenu();
	MenuItem* marked = modes != NULL ? modes->FindMarked() : NULL;
	// The test is on the item, not on its data, because mode number 0 is stored as a null pointer
	// and is still a valid answer.
	if (marked == NULL)
		return -1;
	return (int64)(addr_t)marked->Data();
}


void
machine_add_fail_safe_video_item(Menu* menu)
{
	add_safe_mode_item(menu, kFailSafeVideo);
}


// The local APIC's own features count only with a local APIC.
void
machine_add_processor_items(Menu* menu, const machine_processors& processors)
{
	// One processor with an IO-APIC and a local APIC, but none of the other features, gets exactly
	// the first two items.
	if (processors.ioapic)
		add_safe_mode_item(menu, kDisableIoapic);
	if (processors.localApic)
		add_safe_mode_item(menu, kDisableApic);
	if (processors.localApic && processors.x2apic)
		add_safe_mode_item(menu, kDisableX2apic);
	if (processors.localApic && processors.smepOrSmap)
		add_safe_mode_item(menu, kDisableSmepSmap);
	if (processors.count > 1)
		add_safe_mode_item(menu, kDisableSmp);
}


void
machine_add_disable_acpi_item(Menu* menu)
{
	add_safe_mode_item(menu, kDisableAcpi);
}
