// The console's character grid, and how --screen shows it.

#include "screen_grid.h"

#include <stdio.h>
#include <string.h>

#include <boot/console.h>

#include "host_output.h"

namespace {

// A cell as plain text: the scroll bar's arrows and its track, the thumb
// apart; '?' for what plain text cannot show.
char
shown_character(char c, uint8 background)
{
	if (c == ' ' && background == CONSOLE_CYAN)
		return '#';
	if (c == ' ' && background == CONSOLE_DARK_GRAY)
		return '|';
	if (c == 0x1e)
		return '^';
	if (c == 0x1f)
		return 'v';
	return c >= 0x20 && c < 0x7f ? c : '?';
}

}	// namespace


ScreenGrid::ScreenGrid()
	:
	fWidth(0),
	fHeight(0),
	fX(0),
	fY(0),
	fForeground(CONSOLE_LIGHT_GRAY),
	fBackground(CONSOLE_BLACK),
	fCursorVisible(false),
	fChanged(false)
{
}


void
ScreenGrid::SetSize(int32 width, int32 height)
{
	fWidth = width;
	fHeight = height;
	Clear();
}


void
ScreenGrid::Clear()
{
	for (int32 i = 0; i < fWidth * fHeight; i++)
		fCells[i] = { ' ', fForeground, fBackground };
	fX = fY = 0;
	fChanged = true;
}


// The firmware starts a new line for a newline (the console writes it as
// CR LF) and does not show a NUL.
void
ScreenGrid::Write(const void* buffer, size_t size)
{
	const char* text = (const char*)buffer;
	for (size_t i = 0; i < size; i++) {
		char c = text[i];
		if (c == '\n')
			_NewLine();
		else if (c == '\r')
			fX = 0;
		else if (c != '\0')
			_Put(c);
	}
	fChanged = true;
}


void
ScreenGrid::SetCursor(int32 x, int32 y)
{
	if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
		return;
	fX = x;
	fY = y;
}


void
ScreenGrid::SetColors(int32 foreground, int32 background)
{
	fForeground = foreground & 0xf;
	fBackground = background & 0xf;
}


void
ScreenGrid::_Put(char c)
{
	if (fWidth == 0 || fHeight == 0)
		return;
	_CellAt(fX, fY) = { c, fForeground, fBackground };
	if (++fX == fWidth)
		_NewLine();
}


void
ScreenGrid::_NewLine()
{
	fX = 0;
	if (fY + 1 < fHeight) {
		fY++;
		return;
	}
	memmove(fCells, fCells + fWidth, sizeof(Cell) * fWidth * (fHeight - 1));
	for (int32 x = 0; x < fWidth; x++)
		_CellAt(x, fHeight - 1) = { ' ', fForeground, fBackground };
}


// "=== screen N ===" (N keys read so far; with " cursor X,Y" while the
// cursor is shown), then every row: "> " where a cell has the light grey
// background of a highlighted item or a text field, else two spaces, and
// the row's text; trailing spaces are left out.
void
ScreenGrid::Print(int32 keysRead) const
{
	char header[64];
	if (fCursorVisible) {
		snprintf(header, sizeof(header), "=== screen %d cursor %d,%d ===\n",
			(int)keysRead, (int)fX, (int)fY);
	} else
		snprintf(header, sizeof(header), "=== screen %d ===\n", (int)keysRead);
	host_write_output(header);

	char line[SCREEN_GRID_MAX_WIDTH + 3];
	for (int32 y = 0; y < fHeight; y++) {
		bool highlighted = false;
		int32 length = 0;
		for (int32 x = 0; x < fWidth; x++) {
			const Cell& cell = _CellAt(x, y);
			highlighted |= cell.background == CONSOLE_LIGHT_GRAY;
			line[2 + x] = shown_character(cell.character, cell.background);
			if (line[2 + x] != ' ')
				length = x + 1;
		}
		line[0] = highlighted ? '>' : ' ';
		line[1] = ' ';
		length += 2;
		while (length > 0 && line[length - 1] == ' ')
			length--;
		line[length] = '\n';
		host_write_output(line, length + 1);
	}
}
