#ifndef KELVO_PLATFORM_TEXT_MENU_DRAWING_H
#define KELVO_PLATFORM_TEXT_MENU_DRAWING_H

// The screen layout of the text menu, shared by its keyboard loop and its
// text input.

#include <system/defs.h>

class Menu;
class MenuItem;

// the row of the first item, and the columns the items leave at each side
#define TEXT_MENU_FIRST_ROW 8
#define TEXT_MENU_MARGIN 10

// Index of the first item shown, for whichever menu runs.
extern int32 gMenuOffset;

// Item rows on screen.
int32 menu_height();
bool menu_item_visible(int32 index);

void draw_menu(Menu* menu);
// Draws nothing for an item outside the visible rows. clearHelp: the item
// is redrawn alone, so the help rows are cleared before a selected item
// shows its help text.
void print_item_at(int32 index, MenuItem* item, bool clearHelp);

// Plain text, never taken as a format.
void print_text(const char* text, size_t length);
void print_text(const char* text);
void print_spacing(int32 count);

#endif
