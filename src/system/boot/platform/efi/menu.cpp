// The EFI platform's items of the boot menus.

#include <boot/menu.h>
#include <boot/platform.h>
#include <generic/machine_menus.h>

#include "smp.h"
#include "video.h"


// Appends items by menu type: a video mode item to the main menu, and fail-safe video, processor
// and ACPI items, in that order, to the safe-mode menu.
void
platform_add_menus(Menu* menu)
{
	switch (menu->Type()) {
		case MENU_TYPE_MAIN:
			machine_add_video_mode_item(menu, video_mode_list(),
				video_mode_hook);
			break;
		case MENU_TYPE_SAFE_MODE:
			machine_add_fail_safe_video_item(menu);
			smp_add_safemode_menus(menu);
			machine_add_disable_acpi_item(menu);
			break;
		default:
			break;
	}
}
