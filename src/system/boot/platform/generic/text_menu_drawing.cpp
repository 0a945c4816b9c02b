// The text menu's screen: the banner, the title, one row per item, the
// scroll bar and the help text of the selected item.

#include "text_menu_drawing.h"

#include <string.h>

#include <boot/console.h>
#include <boot/loader.h>
#include <boot/menu.h>
#include <boot/vfs.h>

// Paints the text menu on gConsoleNode: draw_menu() clears the screen and lays out everything,
// while print_item_at() repaints one row and, for the selected item, its help text. Rows are
// placed relative to gMenuOffset, which the keyboard loop changes to scroll and must set before it
// draws.
int32 gMenuOffset = 0;

namespace {

const char kNotice[] = "Choose with the cursor keys and Enter, "
	"go back with Escape";
const char kScrollUpGlyph = 0x1e;
const char kScrollDownGlyph = 0x1f;
const int32 kHelpLines = 2;


int32
last_menu_column()
{
	// On an 80-column console this is 69: items take columns 10 to 69 and the scroll bar column
	// 70.
	return console_width() - TEXT_MENU_MARGIN - 1;
}


void
print_centered(int32 row, const char* text, size_t length)
{
	console_set_cursor(console_width() / 2 - (int32)length / 2, row);
	print_text(text, length);
	console_set_cursor(0, 0);
}


void
print_centered(int32 row, const char* text)
{
	print_centered(row, text, strlen(text));
}


void
print_right(int32 row, const char* text)
{
	size_t length = strlen(text);
	console_set_cursor(console_width() - 1 - (int32)length, row);
	print_text(text, length);
	console_set_cursor(0, 0);
}


// Text from the current column on, cut where the menu area ends; returns
// the column after it.
int32
print_clipped(int32 column, const char* text)
{
	// Room is zero or negative once earlier pieces have filled the row; the column then comes back
	// unchanged, so calls can be chained.
	int32 room = last_menu_column() + 1 - column;
	if (room <= 0)
		return column;
	size_t length = strnlen(text, room);
	print_text(text, length);
	return column + (int32)length;
}


void
pad_to_menu_end(int32 column)
{
	print_spacing(last_menu_column() + 1 - column);
}


void
clear_help_rows()
{
	int32 height = console_height();
	console_set_color(CONSOLE_WHITE, CONSOLE_BLACK);
	for (int32 line = 0; line < kHelpLines; line++) {
		console_set_cursor(0, height - 3 + line);
		print_spacing(console_width() - 1);
	}
}


// Up to two centred lines, broken at a newline or, when the text goes on,
// at the last space that fits.
void
print_help(const char* text)
{
	int32 width = console_width();
	// 80 columns give lines of 60, or of 79 for a text of more than 120 characters. The fallback
	// to 1 keeps a negative width from becoming a huge size_t.
	size_t lineWidth = width > 20 ? width - 20 : 1;
	if (strlen(text) > 2 * lineWidth)
		lineWidth = width > 1 ? width - 1 : 1;

	console_set_color(CONSOLE_WHITE, CONSOLE_BLACK);
	for (int32 line = 0; line < kHelpLines && *text != '\0'; line++) {
		// A break consumes just one space. With the others skipped here, a space found below is at
		// index 1 or later, so the loop always advances.
		while (*text == ' ')
			text++;
		size_t length = strnlen(text, lineWidth);
		const char* newline = (const char*)memchr(text, '\n', length);
		size_t next = length;
		if (newline != NULL) {
			length = newline - text;
			next = length + 1;
		} else if (text[length] != '\0') {
			// With a limit of 60 and the last space at index 55, 55 characters are printed and the
			// next line starts at 56. Without a space the word is cut at the limit.
			for (size_t i = length; i-- > 0;) {
				if (text[i] == ' ') {
					length = i;
					next = i + 1;
					break;
				}
			}
		}
		print_centered(console_height() - 3 + line, text, length);
		text += next;
	}
}


// The thumb covers the part of the track that the visible rows make up.
void
draw_scroll_bar(Menu* menu)
{
	int32 height = menu_height();
	int32 count = menu->CountItems();
	if (height < 2 || count == 0)
		return;
	int32 column = console_width() - TEXT_MENU_MARGIN;
	int32 track = height - 1;
	// Scaled from items to track cells. With 12 rows, 24 items and offset 0 the thumb ends at 11 *
	// 11 / 24 = 5; at offset 12 it runs from 5 to 10, the last cell above the lower arrow.
	int32 first = gMenuOffset * track / count;
	int32 last = (gMenuOffset + track) * track / count;

	console_set_color(CONSOLE_LIGHT_GRAY, CONSOLE_BLACK);
	console_set_cursor(column, TEXT_MENU_FIRST_ROW);
	print_text(&kScrollUpGlyph, 1);
	console_set_cursor(column, TEXT_MENU_FIRST_ROW + height - 1);
	print_text(&kScrollDownGlyph, 1);
	for (int32 position = 1; position <= height - 2; position++) {
		bool thumb = first <= position && position <= last;
		console_set_color(CONSOLE_WHITE,
			thumb ? CONSOLE_CYAN : CONSOLE_DARK_GRAY);
		console_set_cursor(column, TEXT_MENU_FIRST_ROW + position);
		print_spacing(1);
	}
	console_set_cursor(0, 0);
}


void
draw_title(const char* title)
{
	console_set_color(CONSOLE_YELLOW, CONSOLE_BLACK);
	console_set_cursor(TEXT_MENU_MARGIN, 6);
	print_spacing(1);
	pad_to_menu_end(print_clipped(TEXT_MENU_MARGIN + 1, title));
}


// " [x] " in dark grey around the mark, which has the item's colour.
int32
print_mark(MenuItem* item, int32 foreground, int32 background)
{
	console_set_color(CONSOLE_DARK_GRAY, background);
	print_text(" [");
	console_set_color(foreground, background);
	print_text(item->IsMarked() ? "x" : " ");
	console_set_color(CONSOLE_DARK_GRAY, background);
	print_text("] ");
	console_set_color(foreground, background);
	return TEXT_MENU_MARGIN + 5;
}


int32
print_choice(MenuItem* item, int32 column, int32 foreground,
	int32 background)
{
	const char* choice = item->Submenu()->ChoiceText();
	column = print_clipped(column, " (Current: ");
	console_set_color(item->IsSelected() ? CONSOLE_DARK_GRAY : CONSOLE_WHITE,
		background);
	column = print_clipped(column, choice != NULL ? choice : "None");
	console_set_color(foreground, background);
	return print_clipped(column, ")");
}

}	// namespace


int32
menu_height()
{
	// There are 8 rows above the items and 5 below: a console of 25 rows shows 12 items on rows 8
	// to 19. At 13 rows or fewer the result is not positive and no item counts as visible.
	return console_height() - 13;
}


bool
menu_item_visible(int32 index)
{
	return index >= gMenuOffset && index < gMenuOffset + menu_height();
}


void
print_text(const char* text, size_t length)
{
	if (length > 0)
		gConsoleNode->Write(text, length);
}


void
print_text(const char* text)
{
	print_text(text, strlen(text));
}


void
print_spacing(int32 count)
{
	static const char kSpaces[] = "                                ";
	// A zero or negative count prints nothing, which pad_to_menu_end() relies on when the row is
	// already full.
	while (count > 0) {
		int32 chunk = count < (int32)sizeof(kSpaces) - 1
			? count : (int32)sizeof(kSpaces) - 1;
		print_text(kSpaces, chunk);
		count -= chunk;
	}
}


void
print_item_at(int32 index, MenuItem* item, bool clearHelp)
{
	if (!menu_item_visible(index))
		return;

	int32 background = item->IsSelected() ? CONSOLE_LIGHT_GRAY : CONSOLE_BLACK;
	int32 foreground = !item->IsEnabled() ? CONSOLE_DARK_GRAY
		: item->IsSelected() ? CONSOLE_WHITE : CONSOLE_LIGHT_GRAY;
	console_set_cursor(TEXT_MENU_MARGIN,
		TEXT_MENU_FIRST_ROW + index - gMenuOffset);
	console_set_color(foreground, background);

	int32 column = TEXT_MENU_MARGIN;
	if (item->Type() == ITEM_TYPE_MARKABLE)
		column = print_mark(item, foreground, background);
	else if (item->Type() != ITEM_TYPE_SEPARATOR)
		column = print_clipped(column, " ");
	if (item->Type() != ITEM_TYPE_SEPARATOR && item->Label() != NULL)
		column = print_clipped(column, item->Label());
	if (item->Type() != ITEM_TYPE_SEPARATOR && item->Submenu() != NULL
		&& item->Submenu()->Type() == MENU_TYPE_CHOICE) {
		column = print_choice(item, column, foreground, background);
	}
	// Carries the background to the end of the row and overwrites what a longer text left there.
	pad_to_menu_end(column);
	console_set_cursor(0, 0);

	if (!item->IsSelected())
		return;
	// Comes before the check for a help text, so that an item without one still removes the text
	// of the item selected before.
	if (clearHelp)
		clear_help_rows();
	if (item->HelpText() != NULL)
		print_help(item->HelpText());
}


void
draw_menu(Menu* menu)
{
	console_set_color(CONSOLE_WHITE, CONSOLE_BLACK);
	console_clear_screen();

	print_centered(1, "Welcome to the");
	print_centered(2, "Kelvo Boot Loader");
	console_set_color(CONSOLE_CYAN, CONSOLE_BLACK);
	print_centered(4, kNotice);
	int32 height = console_height();
	print_right(height - 2, get_kelvo_revision());
	print_right(height - 1, "VERBOSE EDITION");

	if (menu->Title() != NULL)
		draw_title(menu->Title());

	int32 index = 0;
	// Every item is passed on to keep index in step with the list; print_item_at() skips those
	// scrolled off.
	for (Menu::ItemList::Iterator iterator = menu->ItemIterator();
			iterator.HasNext(); index++) {
		print_item_at(index, iterator.Next(), false);
	}
	// An exact fit also gets a bar, its thumb filling the track.
	if (menu->CountItems() >= menu_height())
		draw_scroll_bar(menu);
}
