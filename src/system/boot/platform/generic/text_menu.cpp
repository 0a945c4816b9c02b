// Menu operations of both platforms; the text renderer comes with the boot
// menus.

#include <boot/platform.h>


void
platform_add_menus(Menu* menu)
{
}


void
platform_run_menu(Menu* menu)
{
}


void
platform_update_menu_item(Menu* menu, MenuItem* item)
{
}


size_t
platform_get_user_input_text(Menu* menu, MenuItem* item, char* buffer,
	size_t bufferSize)
{
	if (bufferSize > 0)
		buffer[0] = '\0';
	return 0;
}
