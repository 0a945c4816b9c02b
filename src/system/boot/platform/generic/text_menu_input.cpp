// A line of text typed for a menu item, on the item's own row.

#include "text_menu.h"

#include <string.h>

#include <boot/console.h>
#include <boot/key_codes.h>
#include <boot/menu.h>
#include <boot/platform.h>

#include "text_menu_drawing.h"

namespace {

// The text being typed and the part of it the field shows: from fFirst up
// to column W - 2, the cursor at most one column further.
class TextField {
public:
	// bufferSize must be at least 1; the last byte stays zero as the terminator. The methods keep
	// fFirst <= fCursor <= fLength <= fCapacity.
	TextField(char* buffer, size_t bufferSize, int32 row, int32 x0)
		:
		fText(buffer),
		fCapacity(bufferSize - 1),
		fLength(0),
		fCursor(0),
		fFirst(0),
		fRow(row),
		fX0(x0),
		fLastColumn(console_width() - 1)
	{
	}

	size_t Length() const { return fLength; }

	void Type(char c);
	void Backspace();
	void Left();
	void Right();

	void Draw();
	void PlaceCursor() { console_set_cursor(_CursorColumn(), fRow); }

private:
	int32 _CursorColumn() const { return fX0 + (int32)(fCursor - fFirst); }
	bool _AtRightEdge() const { return _CursorColumn() >= fLastColumn; }

	char* fText;
	size_t fCapacity;
	size_t fLength;
	size_t fCursor;
	size_t fFirst;
	int32 fRow;
	int32 fX0;
	int32 fLastColumn;
};


// A full buffer takes no more characters.
void
TextField::Type(char c)
{
	// Typing replaces the character under the cursor, so the cursor and not the length is checked:
	// a full buffer can still be overwritten further left.
	if (fCursor >= fCapacity)
		return;
	bool atEdge = _AtRightEdge();
	fText[fCursor] = c;
	if (fCursor == fLength)
		fLength++;
	fCursor++;
	if (atEdge) {
		fFirst++;
		Draw();
		return;
	}
	// Relies on the console cursor being at the field's cursor and on the colours of the last
	// Draw().
	print_text(&c, 1);
}


void
TextField::Backspace()
{
	if (fCursor == 0)
		return;
	if (fCursor == fFirst)
		fFirst--;
	fCursor--;
	// Takes the terminating null along: "abcd" with the cursor after the b moves 3 bytes and
	// leaves "acd".
	memmove(fText + fCursor, fText + fCursor + 1, fLength - fCursor);
	fLength--;
	Draw();
}


void
TextField::Left()
{
	if (fCursor == 0)
		return;
	bool scroll = fCursor == fFirst;
	if (scroll)
		fFirst--;
	fCursor--;
	if (scroll)
		Draw();
	else
		PlaceCursor();
}


void
TextField::Right()
{
	if (fCursor >= fLength)
		return;
	bool scroll = _AtRightEdge();
	if (scroll)
		fFirst++;
	fCursor++;
	if (scroll)
		Draw();
	else
		PlaceCursor();
}


void
TextField::Draw()
{
	console_set_color(CONSOLE_WHITE, CONSOLE_LIGHT_GRAY);
	console_set_cursor(fX0, fRow);
	int32 width = fLastColumn - fX0;
	if (width > 0) {
		size_t shown = fLength - fFirst;
		if (shown > (size_t)width)
			shown = width;
		print_text(fText + fFirst, shown);
		print_spacing(width - (int32)shown);
	}
	PlaceCursor();
}

}	// namespace


size_t
platform_generic_get_user_input_text(Menu* menu, MenuItem* item,
	char* buffer, size_t bufferSize)
{
	if (bufferSize == 0)
		return 0;
	// Done before the visibility check, so that the caller gets an empty string on that path too.
	memset(buffer, 0, bufferSize);
	int32 index = menu->IndexOf(item);
	if (index < 0 || !menu_item_visible(index))
		return 0;

	int32 row = TEXT_MENU_FIRST_ROW + index - gMenuOffset;
	const char* label = item->Label() != NULL ? item->Label() : "";
	console_set_color(CONSOLE_WHITE, CONSOLE_LIGHT_GRAY);
	console_set_cursor(0, row);
	print_spacing(console_width());
	console_set_color(CONSOLE_WHITE, CONSOLE_BLACK);
	console_set_cursor(0, row);
	print_spacing(11);
	print_text(label);
	print_text(": ");

	// 11 spaces, the label and ": " come first: a label of 4 characters puts the field at column
	// 17.
	TextField field(buffer, bufferSize, row, (int32)strlen(label) + 13);
	field.Draw();
	console_show_cursor();

	int key;
	for (;;) {
		key = console_wait_for_key();
		if (key == KEY_ENTER || key == KEY_ESCAPE)
			break;
		// Tested first, so the codes of the editing keys must lie outside this range or they would
		// be typed as text.
		if (key >= ' ' && key <= 0xff)
			field.Type((char)key);
		else if (key == KEY_BACKSPACE)
			field.Backspace();
		else if (key == KEY_CURSOR_LEFT)
			field.Left();
		else if (key == KEY_CURSOR_RIGHT)
			field.Right();
	}

	console_hide_cursor();
	// The input row covered the whole console width, more than print_item_at() repaints.
	draw_menu(menu);
	// Escape leaves the typed text in the buffer, so the caller must go by the length.
	return key == KEY_ENTER ? field.Length() : 0;
}
