#ifndef KELVO_HOST_SCREEN_GRID_H
#define KELVO_HOST_SCREEN_GRID_H

// The console's screen as the firmware keeps it: a grid of characters with
// their colours and a cursor. Text is written at the cursor, a line that
// runs past the last column goes on in the next row, and a row past the
// last one scrolls the screen up.

#include <system/defs.h>

#define SCREEN_GRID_MAX_WIDTH 512
#define SCREEN_GRID_MAX_HEIGHT 256

class ScreenGrid {
public:
	ScreenGrid();

	// Clears the screen; the size is within the maxima.
	void SetSize(int32 width, int32 height);
	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }

	void Clear();
	void Write(const void* buffer, size_t size);
	// A position outside the screen is refused, as the firmware refuses it.
	void SetCursor(int32 x, int32 y);
	void SetCursorVisible(bool visible) { fCursorVisible = visible; }
	void SetColors(int32 foreground, int32 background);

	char CharacterAt(int32 x, int32 y) const { return _CellAt(x, y).character; }
	uint8 ForegroundAt(int32 x, int32 y) const
		{ return _CellAt(x, y).foreground; }
	uint8 BackgroundAt(int32 x, int32 y) const
		{ return _CellAt(x, y).background; }
	int32 CursorX() const { return fX; }
	int32 CursorY() const { return fY; }
	bool IsCursorVisible() const { return fCursorVisible; }

	// Whether anything changed since the last MarkShown().
	bool Changed() const { return fChanged; }
	void MarkShown() { fChanged = false; }

	// The screen as plain text; see host/README of --screen.
	void Print(int32 keysRead) const;

private:
	struct Cell {
		char character;
		uint8 foreground;
		uint8 background;
	};

	Cell& _CellAt(int32 x, int32 y) { return fCells[y * fWidth + x]; }
	const Cell& _CellAt(int32 x, int32 y) const
		{ return fCells[y * fWidth + x]; }
	void _Put(char c);
	void _NewLine();

	Cell fCells[SCREEN_GRID_MAX_WIDTH * SCREEN_GRID_MAX_HEIGHT];
	int32 fWidth;
	int32 fHeight;
	int32 fX;
	int32 fY;
	uint8 fForeground;
	uint8 fBackground;
	bool fCursorVisible;
	bool fChanged;
};

#endif
