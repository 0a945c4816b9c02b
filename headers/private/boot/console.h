#ifndef KELVO_BOOT_CONSOLE_H
#define KELVO_BOOT_CONSOLE_H

// The text console as the menus and the pager draw on it: each call is the
// operation of the same name of gConsoleNode. Columns and rows count from 0;
// colours are the 16 text-console colours.

#include <system/defs.h>

#define CONSOLE_BLACK 0
#define CONSOLE_CYAN 3
#define CONSOLE_LIGHT_GRAY 7
#define CONSOLE_DARK_GRAY 8
#define CONSOLE_YELLOW 14
#define CONSOLE_WHITE 15

void console_clear_screen();
int32 console_width();
int32 console_height();
void console_set_cursor(int32 x, int32 y);
void console_show_cursor();
void console_hide_cursor();
void console_set_color(int32 foreground, int32 background);

#endif
