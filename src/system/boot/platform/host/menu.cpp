// The host platform's items of the boot menus: those of the simulated
// machine (--machine).

#include <boot/menu.h>
#include <boot/platform.h>

#include "machine_description.h"

namespace {

bool
video_mode_hook(Menu* menu, MenuItem* item)
{
	int64 mode = machine_chosen_video_mode(item);
	if (mode >= 0)
		dprintf("host: video mode %lld chosen\n", (long long)mode);
	return true;
}

}	// namespace


void
platform_add_menus(Menu* menu)
{
	switch (menu->Type()) {
		case MENU_TYPE_MAIN:
			machine_add_video_mode_item(menu, gHostMachine.videoModes,
				video_mode_hook);
			break;
		case MENU_TYPE_SAFE_MODE:
			machine_add_fail_safe_video_item(menu);
			machine_add_processor_items(menu, gHostMachine.processors);
			machine_add_disable_acpi_item(menu);
			break;
		default:
			break;
	}
}
