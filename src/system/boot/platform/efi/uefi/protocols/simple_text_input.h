/*
 * Describes keyboard input as a firmware function table whose calls take the table itself as This;
 * a caller can wait on WaitForKey and then fetch one key with ReadKeyStroke.
 */
#ifndef KELVO_UEFI_SIMPLE_TEXT_INPUT_H
#define KELVO_UEFI_SIMPLE_TEXT_INPUT_H

// EFI_SIMPLE_TEXT_INPUT_PROTOCOL: the console's keyboard.

#include <efi/uefi/types.h>

#define EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID \
	{ 0x387477c1, 0x69c7, 0x11d2, \
		{ 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }

// Scan codes of keys that have no Unicode character.
#define SCAN_NULL 0x00
#define SCAN_UP 0x01
#define SCAN_DOWN 0x02
#define SCAN_RIGHT 0x03
#define SCAN_LEFT 0x04
#define SCAN_HOME 0x05
#define SCAN_END 0x06
#define SCAN_INSERT 0x07
#define SCAN_DELETE 0x08
#define SCAN_PAGE_UP 0x09
#define SCAN_PAGE_DOWN 0x0a
#define SCAN_F1 0x0b
#define SCAN_F2 0x0c
#define SCAN_F3 0x0d
#define SCAN_F4 0x0e
#define SCAN_F5 0x0f
#define SCAN_F6 0x10
#define SCAN_F7 0x11
#define SCAN_F8 0x12
#define SCAN_F9 0x13
#define SCAN_F10 0x14
#define SCAN_F11 0x15
#define SCAN_F12 0x16
#define SCAN_ESC 0x17

// A key with no character arrives with UnicodeChar 0 and its SCAN_ code; a character key has
// SCAN_NULL, so callers test both fields.
struct EFI_INPUT_KEY {
	UINT16 ScanCode;
	CHAR16 UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;

typedef EFI_STATUS (EFIAPI* EFI_INPUT_RESET)(
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN ExtendedVerification);
// Does not wait: with no key pending it returns EFI_NOT_READY.
typedef EFI_STATUS (EFIAPI* EFI_INPUT_READ_KEY)(
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
	EFI_INPUT_RESET Reset;
	EFI_INPUT_READ_KEY ReadKeyStroke;
	EFI_EVENT WaitForKey;
};

#endif
