// The console operations the menus and the pager draw with.

#include <boot/console.h>

#include <boot/vfs.h>


// Forwards each call directly to gConsoleNode and keeps no state of its own. gConsoleNode must
// therefore point to a console before the first of these functions is called.
void
console_clear_screen()
{
	gConsoleNode->ClearScreen();
}


int32
console_width()
{
	return gConsoleNode->Width();
}


int32
console_height()
{
	return gConsoleNode->Height();
}


void
console_set_cursor(int32 x, int32 y)
{
	gConsoleNode->SetCursor(x, y);
}


void
console_show_cursor()
{
	gConsoleNode->SetCursorVisible(true);
}


void
console_hide_cursor()
{
	gConsoleNode->SetCursorVisible(false);
}


void
console_set_color(int32 foreground, int32 background)
{
	gConsoleNode->SetColors(foreground, background);
}
