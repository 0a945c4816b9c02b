// The host console: the terminal (ANSI sequences, raw keyboard input) or,
// when standard output is no terminal, plain text. Keys come from the
// --keys script first, then from the terminal.

#include <stdio.h>

#include <boot/key_codes.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "host_output.h"
#include "host_platform.h"
#include "process.h"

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

const uint32 kICANON = 0000002;
const uint32 kECHO = 0000010;
const uint32 kICRNL = 0000400;
const int kVTIME = 5;
const int kVMIN = 6;

struct linux_winsize {
	uint16 rows;
	uint16 columns;
	uint16 xPixels;
	uint16 yPixels;
};


class HostConsole : public ConsoleNode {
public:
	HostConsole() : fTerminal(false) {}

	void Init() { fTerminal = host_isatty(HOST_STDOUT); }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		return STATUS_ERROR;
	}

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize)
	{
		status_code status = host_write_output(buffer, bufferSize);
		return status != STATUS_OK ? status : (ssize_t)bufferSize;
	}

	virtual void ClearScreen() { _Control("\x1b[2J\x1b[H"); }

	virtual int32 Width()
	{
		linux_winsize size;
		if (fTerminal && host_ioctl(HOST_STDOUT, kTIOCGWINSZ, &size) == 0
			&& size.columns != 0) {
			return size.columns;
		}
		return 80;
	}

	virtual int32 Height()
	{
		linux_winsize size;
		if (fTerminal && host_ioctl(HOST_STDOUT, kTIOCGWINSZ, &size) == 0
			&& size.rows != 0) {
			return size.rows;
		}
		return 25;
	}

	virtual void SetCursor(int32 x, int32 y)
	{
		char sequence[32];
		snprintf(sequence, sizeof(sequence), "\x1b[%d;%dH", y + 1, x + 1);
		_Control(sequence);
	}

	virtual void SetCursorVisible(bool visible)
	{
		_Control(visible ? "\x1b[?25h" : "\x1b[?25l");
	}

	// Colours are the firmware's 16 text colours: bit 3 is brightness and
	// the low bits are blue, green and red, the reverse of ANSI's order.
	virtual void SetColors(int32 foreground, int32 background)
	{
		static const int kAnsiOrder[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
		char sequence[32];
		snprintf(sequence, sizeof(sequence), "\x1b[%d;%dm",
			((foreground & 8) != 0 ? 90 : 30) + kAnsiOrder[foreground & 7],
			40 + kAnsiOrder[background & 7]);
		_Control(sequence);
	}

private:
	void _Control(const char* sequence)
	{
		if (fTerminal)
			host_write_output(sequence);
	}

	bool fTerminal;
};


HostConsole sConsole;
linux_termios sSavedTerminal;
bool sTerminalRaw = false;


void
make_terminal_raw()
{
	if (sTerminalRaw || !host_isatty(HOST_STDIN))
		return;
	if (host_ioctl(HOST_STDIN, kTCGETS, &sSavedTerminal) != 0)
		return;
	linux_termios raw = sSavedTerminal;
	raw.c_lflag &= ~(kICANON | kECHO);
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


// Decodes the terminal's escape sequences for cursor and paging keys; a
// lone Escape stays Escape.
int
read_terminal_key()
{
	int c = read_byte();
	if (c != KEY_ESCAPE)
		return c == '\n' ? KEY_ENTER : c == 0x7f ? KEY_BACKSPACE : c;
	if (read_byte() != '[')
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
	if (!sTerminalRaw)
		return;
	host_ioctl(HOST_STDIN, kTCSETS, &sSavedTerminal);
	sTerminalRaw = false;
	sConsole.SetCursorVisible(true);
}


int
console_wait_for_key()
{
	KeyScript& script = gHostOptions.keys;
	if (script.next < script.count)
		return script.keys[script.next++];

	if (host_isatty(HOST_STDIN)) {
		make_terminal_raw();
		int key = read_terminal_key();
		if (key >= 0)
			return key;
	}
	host_console_restore();
	host_write_string(HOST_STDERR,
		"loader-host: no more keys to read (see --keys)\n");
	host_exit(HOST_EXIT_GIVEN_UP);
}
