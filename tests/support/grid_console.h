#ifndef KELVO_TEST_GRID_CONSOLE_H
#define KELVO_TEST_GRID_CONSOLE_H

// A console for tests of what the menus draw: the host console's character
// grid, installed as gConsoleNode for the test's lifetime, with the keys it
// is to read given as a --keys sequence.

#include <string.h>

#include <boot/vfs.h>
#include <host/host_platform.h>
#include <host/screen_grid.h>

class GridConsole : public ConsoleNode {
public:
	GridConsole(int32 width = 80, int32 height = 25)
		:
		fSaved(gConsoleNode),
		fWrites(0),
		fClears(0)
	{
		fGrid.SetSize(width, height);
		gConsoleNode = this;
	}

	virtual ~GridConsole() { gConsoleNode = fSaved; }

	// The keys console_wait_for_key() hands out next; false for a bad
	// sequence.
	static bool SetKeys(const char* keys)
	{
		size_t errorOffset;
		return key_script_parse(keys, &gHostOptions.keys, &errorOffset)
			== STATUS_OK;
	}

	static int32 KeysLeft()
		{ return gHostOptions.keys.count - gHostOptions.keys.next; }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		return STATUS_ERROR;
	}

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize)
	{
		fWrites++;
		fGrid.Write(buffer, bufferSize);
		return bufferSize;
	}

	virtual void ClearScreen() { fClears++; fGrid.Clear(); }
	virtual int32 Width() { return fGrid.Width(); }
	virtual int32 Height() { return fGrid.Height(); }
	virtual void SetCursor(int32 x, int32 y) { fGrid.SetCursor(x, y); }
	virtual void SetCursorVisible(bool visible)
		{ fGrid.SetCursorVisible(visible); }
	virtual void SetColors(int32 foreground, int32 background)
		{ fGrid.SetColors(foreground, background); }

	const ScreenGrid& Grid() const { return fGrid; }
	int32 Writes() const { return fWrites; }
	int32 Clears() const { return fClears; }

	// The row's characters from column x on, trailing spaces left out.
	const char* Row(int32 y, int32 x = 0)
	{
		int32 length = 0;
		for (int32 column = x; column < fGrid.Width(); column++) {
			fRow[column - x] = fGrid.CharacterAt(column, y);
			if (fRow[column - x] != ' ')
				length = column - x + 1;
		}
		fRow[length] = '\0';
		return fRow;
	}

	// The row number whose text from column x on starts with text, or -1.
	int32 FindRow(const char* text, int32 x = 0)
	{
		for (int32 y = 0; y < fGrid.Height(); y++) {
			if (strncmp(Row(y, x), text, strlen(text)) == 0)
				return y;
		}
		return -1;
	}

private:
	ConsoleNode* fSaved;
	ScreenGrid fGrid;
	int32 fWrites;
	int32 fClears;
	char fRow[SCREEN_GRID_MAX_WIDTH + 1];
};

#endif
