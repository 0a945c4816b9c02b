// The host console: a character grid kept the way the firmware keeps its
// screen. With --screen or --screen-final the grid is what standard output
// shows; otherwise the text goes to the terminal (with ANSI sequences for
// the cursor and colours) or, when standard output is no terminal, as
// plain text. Keys come from the --keys script first, then from the
// terminal.

#include <stdio.h>

#include <boot/key_codes.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "host_output.h"
#include "host_platform.h"
#include "process.h"
#include "screen_grid.h"

namespace {

const unsigned long kTCGETS = 0x5401;
const unsigned long kTCSETS = 0x5402;
const unsigned long kTIOCGWINSZ = 0x5413;

// struct termios of x86-64 Linux
struct linux_termios {
	uint32 c_iflag;
	uint32 c_oflag;
	uint32 c_cflag;
	uint32 c_lflag;
	uint8 c_line;
	uint8 c_cc[32];
	uint32 c_ispeed;
	uint32 c_ospeed;
};

const uint32 kISIG = 0000001;
const uint32 kICANON = 0000002;
const uint32 kECHO = 0000010;
const uint32 kICRNL = 0000400;
const int kVTIME = 5;
const int kVMIN = 6;

// Ctrl-C: with the terminal raw it arrives as a byte, so that the terminal
// is restored before the process ends
const int kInterrupt = 0x03;
// how long the rest of an escape sequence may take, in tenths of a second
const uint8 kEscapeSequenceWait = 1;

const int32 kDefaultWidth = 80;
const int32 kDefaultHeight = 25;

struct linux_winsize {
	uint16 rows;
	uint16 columns;
	uint16 xPixels;
	uint16 yPixels;
};


bool
terminal_size(int32* width, int32* height)
{
	linux_winsize size;
	if (!host_isatty(HOST_STDOUT)
		|| host_ioctl(HOST_STDOUT, kTIOCGWINSZ, &size) != 0
		|| size.columns == 0 || size.rows == 0) {
		return false;
	}
	*width = size.columns < SCREEN_GRID_MAX_WIDTH
		? size.columns : SCREEN_GRID_MAX_WIDTH;
	*height = size.rows < SCREEN_GRID_MAX_HEIGHT
		? size.rows : SCREEN_GRID_MAX_HEIGHT;
	return true;
}


class HostConsole : public ConsoleNode {
public:
	HostConsole()
		:
		fTerminal(false),
		fShowsGrid(false),
		fColored(false),
		fCursorHidden(false)
	{
	}

	void Init();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		return STATUS_ERROR;
	}

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual void ClearScreen()
	{
		fGrid.Clear();
		_Control("\x1b[2J\x1b[H");
	}

	virtual int32 Width() { return fGrid.Width(); }
	virtual int32 Height() { return fGrid.Height(); }

	virtual void SetCursor(int32 x, int32 y);

	virtual void SetCursorVisible(bool visible)
	{
		fGrid.SetCursorVisible(visible);
		fCursorHidden = !visible;
		_Control(visible ? "\x1b[?25h" : "\x1b[?25l");
	}

	virtual void SetColors(int32 foreground, int32 background);

	// The grid on standard output, for --screen.
	void ShowScreen(int32 keysRead, bool onlyIfChanged);
	// Plain colours and a visible cursor for the shell again.
	void ResetTerminal();

private:
	void _Control(const char* sequence)
	{
		if (fTerminal && !fShowsGrid)
			host_write_output(sequence);
	}

	ScreenGrid fGrid;
	bool fTerminal;
	bool fShowsGrid;
	bool fColored;
	bool fCursorHidden;
};


void
HostConsole::Init()
{
	fTerminal = host_isatty(HOST_STDOUT);
	fShowsGrid = gHostOptions.screenOutput != HOST_SCREEN_NONE;
	int32 width = gHostOptions.screenWidth;
	int32 height = gHostOptions.screenHeight;
	if (width == 0 && (fShowsGrid || !terminal_size(&width, &height))) {
		width = kDefaultWidth;
		height = kDefaultHeight;
	}
	fGrid.SetSize(width, height);
	fGrid.MarkShown();
}


ssize_t
HostConsole::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	fGrid.Write(buffer, bufferSize);
	if (fShowsGrid)
		return bufferSize;
	status_code status = host_write_output(buffer, bufferSize);
	return status != STATUS_OK ? status : (ssize_t)bufferSize;
}


void
HostConsole::SetCursor(int32 x, int32 y)
{
	fGrid.SetCursor(x, y);
	char sequence[32];
	snprintf(sequence, sizeof(sequence), "\x1b[%d;%dH", y + 1, x + 1);
	_Control(sequence);
}


// Colours are the firmware's 16 text colours: bit 3 is brightness and the
// low bits are blue, green and red, the reverse of ANSI's order.
void
HostConsole::SetColors(int32 foreground, int32 background)
{
	fGrid.SetColors(foreground, background);
	static const int kAnsiOrder[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
	char sequence[32];
	snprintf(sequence, sizeof(sequence), "\x1b[%d;%dm",
		((foreground & 8) != 0 ? 90 : 30) + kAnsiOrder[foreground & 7],
		((background & 8) != 0 ? 100 : 40) + kAnsiOrder[background & 7]);
	_Control(sequence);
	fColored = true;
}


void
HostConsole::ShowScreen(int32 keysRead, bool onlyIfChanged)
{
	if (onlyIfChanged && !fGrid.Changed())
		return;
	fGrid.Print(keysRead);
	fGrid.MarkShown();
}


void
HostConsole::ResetTerminal()
{
	if (fColored)
		_Control("\x1b[0m");
	if (fCursorHidden)
		_Control("\x1b[?25h");
	fColored = fCursorHidden = false;
}


HostConsole sConsole;
linux_termios sSavedTerminal;
bool sTerminalRaw = false;
bool sFinalScreenShown = false;
int32 sKeysRead = 0;


// Signals stay with the loader: Ctrl-C arrives as a byte.
void
make_terminal_raw()
{
	if (sTerminalRaw || !host_isatty(HOST_STDIN))
		return;
	if (host_ioctl(HOST_STDIN, kTCGETS, &sSavedTerminal) != 0)
		return;
	linux_termios raw = sSavedTerminal;
	raw.c_lflag &= ~(kICANON | kECHO | kISIG);
	raw.c_iflag &= ~kICRNL;
	raw.c_cc[kVMIN] = 1;
	raw.c_cc[kVTIME] = 0;
	if (host_ioctl(HOST_STDIN, kTCSETS, &raw) == 0)
		sTerminalRaw = true;
}


int
read_byte()
{
	uint8 byte;
	if (host_read(HOST_STDIN, &byte, 1) != 1)
		return -1;
	return byte;
}


// The byte after an Escape, if one follows at once: a lone Escape key
// must not wait for the next key press.
int
read_byte_soon()
{
	linux_termios waiting;
	if (host_ioctl(HOST_STDIN, kTCGETS, &waiting) != 0)
		return -1;
	linux_termios saved = waiting;
	waiting.c_cc[kVMIN] = 0;
	waiting.c_cc[kVTIME] = kEscapeSequenceWait;
	host_ioctl(HOST_STDIN, kTCSETS, &waiting);
	int c = read_byte();
	host_ioctl(HOST_STDIN, kTCSETS, &saved);
	return c;
}


// Decodes the terminal's escape sequences for cursor and paging keys; a
// lone Escape stays Escape.
int
read_terminal_key()
{
	int c = read_byte();
	if (c != KEY_ESCAPE)
		return c == '\n' ? KEY_ENTER : c == 0x7f ? KEY_BACKSPACE : c;
	int introducer = read_byte_soon();
	if (introducer != '[' && introducer != 'O')
		return KEY_ESCAPE;
	int final = read_byte();
	switch (final) {
		case 'A': return KEY_CURSOR_UP;
		case 'B': return KEY_CURSOR_DOWN;
		case 'C': return KEY_CURSOR_RIGHT;
		case 'D': return KEY_CURSOR_LEFT;
		case 'H': return KEY_HOME;
		case 'F': return KEY_END;
	}
	if (final < '0' || final > '9')
		return 0;
	int number = final - '0';
	while ((c = read_byte()) >= '0' && c <= '9')
		number = number * 10 + c - '0';
	switch (number) {
		case 1: case 7: return KEY_HOME;
		case 4: case 8: return KEY_END;
		case 5: return KEY_PAGE_UP;
		case 6: return KEY_PAGE_DOWN;
	}
	return 0;
}


void __attribute__((noreturn))
give_up(const char* message)
{
	host_console_restore();
	host_write_string(HOST_STDERR, message);
	host_exit(HOST_EXIT_GIVEN_UP);
}

}	// namespace


void
host_console_init()
{
	sConsole.Init();
	gConsoleNode = &sConsole;
	stdin = stdout = stderr = &sConsole;
}


void
host_console_restore()
{
	if (!sFinalScreenShown && gHostOptions.screenOutput != HOST_SCREEN_NONE) {
		sFinalScreenShown = true;
		sConsole.ShowScreen(sKeysRead,
			gHostOptions.screenOutput == HOST_SCREEN_EVERY_KEY);
	}
	sConsole.ResetTerminal();
	if (!sTerminalRaw)
		return;
	host_ioctl(HOST_STDIN, kTCSETS, &sSavedTerminal);
	sTerminalRaw = false;
}


int
console_wait_for_key()
{
	KeyScript& script = gHostOptions.keys;
	if (gHostOptions.screenOutput == HOST_SCREEN_EVERY_KEY)
		sConsole.ShowScreen(sKeysRead, false);
	if (script.next < script.count) {
		sKeysRead++;
		return script.keys[script.next++];
	}

	if (host_isatty(HOST_STDIN)) {
		make_terminal_raw();
		int key = read_terminal_key();
		if (key == kInterrupt)
			give_up("loader-host: interrupted\n");
		if (key >= 0) {
			sKeysRead++;
			return key;
		}
	}
	give_up("loader-host: no more keys to read (see --keys)\n");
}
