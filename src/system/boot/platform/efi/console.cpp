// The firmware's text screen and keyboard as the loader's console.

#include <stdio.h>

#include <boot/key_codes.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "efi_platform.h"

namespace {

// characters per OutputString call, besides the CR LF and the terminator
const size_t kOutputPieceLength = 128;

const int kBootKeyAttempts = 3;
const UINTN kBootKeyDelay = 100000;


class EFITextConsole : public ConsoleNode {
public:
	EFITextConsole();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual void ClearScreen();
	virtual int32 Width();
	virtual int32 Height();
	virtual void SetCursor(int32 x, int32 y);
	virtual void SetCursorVisible(bool visible);
	virtual void SetColors(int32 foreground, int32 background);

private:
	// parenthesised, or clang reads status_code::console_init
	friend status_code (::console_init)();
	friend void set_text_mode(INT32 mode);

	int32 fWidth;
	int32 fHeight;
};


EFITextConsole sConsole;
int32 sScreenMode = 0;


EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*
text_output()
{
	return kSystemTable->ConOut;
}


// Hands a non-empty piece to the firmware and starts the next one.
void
output_piece(CHAR16* piece, size_t* length)
{
	if (*length == 0)
		return;
	piece[*length] = 0;
	text_output()->OutputString(text_output(), piece);
	*length = 0;
}


struct ScanCodeKey {
	UINT16 scanCode;
	int key;
};

const ScanCodeKey kScanCodeKeys[] = {
	{ SCAN_UP, KEY_CURSOR_UP },
	{ SCAN_DOWN, KEY_CURSOR_DOWN },
	{ SCAN_RIGHT, KEY_CURSOR_RIGHT },
	{ SCAN_LEFT, KEY_CURSOR_LEFT },
	{ SCAN_HOME, KEY_HOME },
	{ SCAN_END, KEY_END },
	{ SCAN_PAGE_UP, KEY_PAGE_UP },
	{ SCAN_PAGE_DOWN, KEY_PAGE_DOWN },
	{ SCAN_ESC, KEY_ESCAPE },
};


// Keys without a character of their own and outside the table (insert,
// delete, the function keys) have no key code: 0.
int
translate_scan_code(UINT16 scanCode)
{
	for (const ScanCodeKey& entry : kScanCodeKeys) {
		if (entry.scanCode == scanCode)
			return entry.key;
	}
	return 0;
}


// Whether the firmware can describe the mode as a screen of some size.
bool
query_text_mode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output, INT32 mode,
	UINTN* columns, UINTN* rows)
{
	return mode >= 0 && output->QueryMode(output, mode, columns, rows)
			== EFI_SUCCESS
		&& *columns * *rows != 0;
}


// A refused SetMode leaves the firmware in its current mode; the console
// then describes that one (0 columns and rows when it cannot be described)
// and keeps it as the mode to return to.
void
set_text_mode(INT32 mode)
{
	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = text_output();
	if (output->SetMode(output, mode) == EFI_SUCCESS)
		return;

	INT32 current = output->Mode->Mode;
	UINTN columns;
	UINTN rows;
	if (!query_text_mode(output, current, &columns, &rows))
		columns = rows = 0;
	sConsole.fWidth = columns;
	sConsole.fHeight = rows;
	sScreenMode = current >= 0 ? current : 0;
}

}	// namespace


EFITextConsole::EFITextConsole()
	:
	fWidth(0),
	fHeight(0)
{
}


// Keys are read with console_wait_for_key() only.
ssize_t
EFITextConsole::ReadAt(void* cookie, off_t pos, void* buffer,
	size_t bufferSize)
{
	return STATUS_ERROR;
}


// The firmware writes 16-bit characters and needs CR LF to start a line.
// Each byte becomes the character of its 8-bit value (0x80-0xff stay
// 0x0080-0x00ff). A newline or a NUL ends a piece; the NUL itself is not
// output.
ssize_t
EFITextConsole::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	const uint8* bytes = (const uint8*)buffer;
	CHAR16 piece[kOutputPieceLength + 3];
	size_t length = 0;
	for (size_t i = 0; i < bufferSize; i++) {
		uint8 c = bytes[i];
		if (c == '\0') {
			output_piece(piece, &length);
			continue;
		}
		if (c == '\n')
			piece[length++] = '\r';
		piece[length++] = c;
		if (c == '\n' || length >= kOutputPieceLength)
			output_piece(piece, &length);
	}
	output_piece(piece, &length);
	return bufferSize;
}


void
EFITextConsole::ClearScreen()
{
	text_output()->ClearScreen(text_output());
}


int32
EFITextConsole::Width()
{
	return fWidth;
}


int32
EFITextConsole::Height()
{
	return fHeight;
}


void
EFITextConsole::SetCursor(int32 x, int32 y)
{
	text_output()->SetCursorPosition(text_output(), x, y);
}


void
EFITextConsole::SetCursorVisible(bool visible)
{
	text_output()->EnableCursor(text_output(), visible);
}


void
EFITextConsole::SetColors(int32 foreground, int32 background)
{
	text_output()->SetAttribute(text_output(),
		(foreground & 0xf) | ((background << 4) & 0xff));
}


// The highest-numbered mode the firmware can describe wins; without any,
// the console stays at 0 columns and rows in mode 0.
status_code
console_init()
{
	gConsoleNode = &sConsole;

	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = text_output();
	sConsole.fWidth = 0;
	sConsole.fHeight = 0;
	sScreenMode = 0;
	for (INT32 mode = 0; mode < output->Mode->MaxMode; mode++) {
		UINTN columns;
		UINTN rows;
		if (!query_text_mode(output, mode, &columns, &rows))
			continue;
		sConsole.fWidth = columns;
		sConsole.fHeight = rows;
		sScreenMode = mode;
	}

	set_text_mode(sScreenMode);
	sConsole.SetCursorVisible(false);
	sConsole.ClearScreen();

	stdin = stdout = stderr = &sConsole;
	return STATUS_OK;
}


void
platform_switch_to_text_mode()
{
	text_output()->Reset(text_output(), false);
	set_text_mode(sScreenMode);
}


// A read that fails for another reason than "no key yet" leaves the key
// zeroed, which reads as a key without a code.
int
console_wait_for_key()
{
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = kSystemTable->ConIn;
	EFI_INPUT_KEY key = {};
	EFI_STATUS status;
	do {
		UINTN index;
		kBootServices->WaitForEvent(1, &input->WaitForKey, &index);
		status = input->ReadKeyStroke(input, &key);
	} while (status == EFI_NOT_READY);

	if (key.UnicodeChar != 0)
		return key.UnicodeChar;
	return translate_scan_code(key.ScanCode);
}


// Keys held while the loader starts: the space bar asks for the boot menu,
// Escape for text output instead of the boot logo.
uint32
console_check_boot_keys()
{
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = kSystemTable->ConIn;
	for (int attempt = 0; attempt < kBootKeyAttempts; attempt++) {
		kBootServices->Stall(kBootKeyDelay);
		EFI_INPUT_KEY key;
		if (input->ReadKeyStroke(input, &key) != EFI_SUCCESS)
			continue;
		if (key.UnicodeChar == ' ')
			return BOOT_OPTION_MENU;
		if (key.UnicodeChar == 0 && key.ScanCode == SCAN_ESC)
			return BOOT_OPTION_DEBUG_OUTPUT;
	}
	return 0;
}
