// The EFI platform's items of the boot menus.

#include <boot/menu.h>
#include <boot/platform.h>
#include <generic/machine_menus.h>

#include "smp.h"


void
platform_add_menus(Menu* menu)
{
	if (menu->Type() != MENU_TYPE_SAFE_MODE)
		return;
	machine_add_fail_safe_video_item(menu);
	smp_add_safemode_menus(menu);
	machine_add_disable_acpi_item(menu);
}
