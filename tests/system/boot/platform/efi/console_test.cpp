// The console on the simulated firmware's text output and keyboard.

#include <stdio.h>

#include <boot/key_codes.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <efi/efi_platform.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

// currentMode is the mode the firmware is in before the loader asks.
void
start_console(const SimulatedMode* modes, int32 count, INT32 currentMode = 0)
{
	// The mode table and the current mode go in after the reset and before console_init(), which
	// queries the modes and makes its choice right there. Set any later, they would not affect the
	// size the console describes.
	firmware_reset();
	firmware_set_modes(modes, count);
	firmware_system_table()->ConOut->Mode->Mode = currentMode;
	console_init();
}


// For tests that do not care about modes: one 80x25 mode, and a console that is already running
// when the test starts to record.
void
start_console()
{
	const SimulatedMode kMode = { 80, 25, EFI_SUCCESS };
	start_console(&kMode, 1);
	// console_init() itself sets a mode and clears the screen. Dropping what was recorded makes
	// piece 0 the test's own first output, and keeps an event from the start, such as
	// ConOut.ClearScreen, from passing for one the test caused.
	gFirmware.pieceCount = 0;
	gFirmware.eventsLength = 0;
}

}	// namespace


// The highest-numbered usable mode is asked for. A mode the firmware
// refuses leaves it in its current mode: the console describes that one and
// returns to it after a panic's reset.
TEST(EFIConsole, ChoosesTheLastUsableMode)
{
	struct Case {
		const char* name;
		// The third value of a mode is the result of querying it, the fourth the result of setting
		// it. A fourth value left out is zero, which is EFI_SUCCESS.
		SimulatedMode modes[4];
		int32 count;
		INT32 currentMode;
		int32 width;
		int32 height;
		// The request expected from console_init(), and below it the one expected when switching
		// back to text mode. They differ only where the firmware refuses the first: mode 2 is
		// asked for, but mode 0 or 1 is returned to.
		const char* setMode;
		const char* switchMode;
	};
	// Without a mode that can be described the size is 0x0, and mode 0 is still asked for. A
	// current mode of -1 is treated the same way: the switch back asks for mode 0, not for mode
	// -1.
	const Case kCases[] = {
		{ "three modes", { { 80, 25, EFI_SUCCESS }, { 80, 50, EFI_SUCCESS },
			{ 128, 40, EFI_SUCCESS } }, 3, 0, 128, 40, "ConOut.SetMode 2",
			"ConOut.SetMode 2" },
		{ "failed query skipped", { { 80, 25, EFI_SUCCESS },
			{ 100, 31, EFI_SUCCESS }, { 128, 40, EFI_UNSUPPORTED } }, 3, 0,
			100, 31, "ConOut.SetMode 1", "ConOut.SetMode 1" },
		{ "empty mode skipped", { { 80, 25, EFI_SUCCESS },
			{ 0, 40, EFI_SUCCESS } }, 2, 0, 80, 25, "ConOut.SetMode 0",
			"ConOut.SetMode 0" },
		{ "no usable mode", { { 80, 25, EFI_DEVICE_ERROR } }, 1, 0, 0, 0,
			"ConOut.SetMode 0", "ConOut.SetMode 0" },
		{ "refused, the firmware stays in mode 0", { { 80, 25, EFI_SUCCESS },
			{ 80, 50, EFI_SUCCESS },
			{ 128, 40, EFI_SUCCESS, EFI_UNSUPPORTED } }, 3, 0, 80, 25,
			"ConOut.SetMode 2", "ConOut.SetMode 0" },
		{ "refused, the firmware stays in mode 1", { { 80, 25, EFI_SUCCESS },
			{ 80, 50, EFI_SUCCESS },
			{ 128, 40, EFI_SUCCESS, EFI_DEVICE_ERROR } }, 3, 1, 80, 50,
			"ConOut.SetMode 2", "ConOut.SetMode 1" },
		{ "refused, the current mode cannot be described",
			{ { 80, 25, EFI_DEVICE_ERROR }, { 100, 31, EFI_SUCCESS },
				{ 128, 40, EFI_SUCCESS, EFI_UNSUPPORTED } }, 3, 0, 0, 0,
			"ConOut.SetMode 2", "ConOut.SetMode 0" },
		{ "refused, no current mode", { { 80, 25, EFI_SUCCESS },
			{ 80, 50, EFI_SUCCESS },
			{ 128, 40, EFI_SUCCESS, EFI_UNSUPPORTED } }, 3, -1, 0, 0,
			"ConOut.SetMode 2", "ConOut.SetMode 0" },
	};
	for (const Case& c : kCases) {
		test_set_context("%s", c.name);
		start_console(c.modes, c.count, c.currentMode);

		EXPECT_EQ(gConsoleNode->Width(), c.width);
		EXPECT_EQ(gConsoleNode->Height(), c.height);
		// The index is the place of the text in the event log, negative when it is not there.
		EXPECT_GE(firmware_event_index(c.setMode), 0);
		EXPECT_GE(firmware_event_index("ConOut.EnableCursor 0"), 0);
		EXPECT_GT(firmware_event_index("ConOut.ClearScreen"),
			firmware_event_index(c.setMode));

		// Without this the SetMode from console_init() would still be found, and the check below
		// would pass even if the switch set no mode.
		gFirmware.eventsLength = 0;
		platform_switch_to_text_mode();
		// Greater than 0, not just present: the mode has to be set after some other event, which
		// is the reset.
		EXPECT_GT(firmware_event_index(c.switchMode), 0);
		EXPECT_EQ(gConsoleNode->Width(), c.width);
		EXPECT_EQ(gConsoleNode->Height(), c.height);
	}
	test_clear_context();
}


TEST(EFIConsole, StandardStreamsAreTheConsole)
{
	start_console();
	EXPECT_TRUE(stdin == gConsoleNode);
	EXPECT_TRUE(stdout == gConsoleNode);
	EXPECT_TRUE(stderr == gConsoleNode);

	printf("x=%d\n", 5);
	// One piece means that the formatted text reaches the firmware in a single call, not character
	// by character.
	EXPECT_EQ(gFirmware.pieceCount, 1);
	EXPECT_TRUE(firmware_piece_is(0, "x=5\r\n"));
}


TEST(EFIConsole, WriteSplitsAtNewlinesAndNulls)
{
	struct Case {
		const char* name;
		const char* text;
		// Given separately because the text may contain NULs: strlen() would stop after 2 of the 5
		// bytes of "ab\0cd".
		size_t length;
		const char* pieces[3];
		int32 count;
	};
	const Case kCases[] = {
		{ "newline in the middle", "ab\ncd", 5, { "ab\r\n", "cd" }, 2 },
		{ "newline at the end", "ab\n", 3, { "ab\r\n" }, 1 },
		{ "lone newline", "\n", 1, { "\r\n" }, 1 },
		{ "NUL ends a piece", "ab\0cd", 5, { "ab", "cd" }, 2 },
		{ "NUL alone is not output", "\0", 1, {}, 0 },
		{ "control codes passed on", "\x1e\x1f", 2, { "\x1e\x1f" }, 1 },
	};
	for (const Case& c : kCases) {
		test_set_context("%s", c.name);
		start_console();

		// The result counts the bytes taken, not the characters put out: "ab\ncd" returns 5
		// although six characters go out, and a lone NUL returns 1 although none does.
		EXPECT_EQ(gConsoleNode->Write(c.text, c.length), (ssize_t)c.length);
		ASSERT_EQ(gFirmware.pieceCount, c.count);
		for (int32 i = 0; i < c.count; i++)
			EXPECT_TRUE(firmware_piece_is(i, c.pieces[i]));
	}
}


// Every byte but NUL and newline reaches the firmware as the character of
// its 8-bit value: 0xe9 is 0x00e9, never 0xffe9.
TEST(EFIConsole, BytesKeepTheirEightBitValues)
{
	for (int value = 1; value <= 0xff; value++) {
		if (value == '\n')
			continue;
		test_set_context("byte %#x", value);
		start_console();
		// Where char is signed, 0xe9 is held as -23, and widening that directly to 16 bits gives
		// 0xffe9. The check therefore compares with value, not with byte.
		const char byte = (char)value;
		gConsoleNode->Write(&byte, 1);
		ASSERT_EQ(gFirmware.pieceCount, 1);
		EXPECT_EQ(gFirmware.pieces[0][0], (CHAR16)value);
		EXPECT_EQ(gFirmware.pieces[0][1], 0);
	}
	test_clear_context();

	start_console();
	// The literal is split after \xe9 because a hex escape takes in every hex digit that follows,
	// and 'a' is one.
	gConsoleNode->Write("\xe9" "a\x7f\x80\xff", 5);
	ASSERT_EQ(gFirmware.pieceCount, 1);
	// The final 0 is part of the comparison, so this also checks that the piece is terminated.
	const CHAR16 kExpected[] = { 0xe9, 0x61, 0x7f, 0x80, 0xff, 0 };
	EXPECT_MEMEQ(gFirmware.pieces[0], kExpected, sizeof(kExpected));
}


// Longer texts go out in several calls, each terminated, none lost.
TEST(EFIConsole, LongTextKeepsEveryCharacter)
{
	start_console();
	char text[1000];
	for (size_t i = 0; i < sizeof(text); i++)
		text[i] = 'a' + i % 26;
	text[500] = '\n';
	EXPECT_EQ(gConsoleNode->Write(text, sizeof(text)), (ssize_t)sizeof(text));

	char joined[1100];
	size_t length = 0;
	for (int32 i = 0; i < gFirmware.pieceCount; i++) {
		for (const CHAR16* c = gFirmware.pieces[i]; *c != 0; c++)
			joined[length++] = (char)*c;
	}
	// The newline grows into two characters, so 1000 bytes become 1001.
	ASSERT_EQ(length, sizeof(text) + 1);
	EXPECT_MEMEQ(joined, text, 500);
	EXPECT_MEMEQ(joined + 500, "\r\n", 2);
	// The letters before the newline fill 0 to 499 and "\r\n" takes 500 and 501, so text[501]
	// lands at 502, with 499 letters left to compare.
	EXPECT_MEMEQ(joined + 502, text + 501, sizeof(text) - 501);
}


TEST(EFIConsole, ReadIsRefused)
{
	start_console();
	char buffer[4];
	EXPECT_EQ(gConsoleNode->Read(buffer, sizeof(buffer)), STATUS_ERROR);
}


TEST(EFIConsole, ScreenOperations)
{
	start_console();
	gConsoleNode->SetCursor(3, 4);
	gConsoleNode->SetCursorVisible(true);
	// The attribute is the foreground's low four bits plus the background shifted up by four, cut
	// to a byte. 0x1f on 0x1 gives 0xf + 0x10 = 0x1f; 0x7 on 0x34 gives 0x340 cut to 0x40, plus
	// 0x7 = 0x47.
	gConsoleNode->SetColors(0x1f, 0x1);
	gConsoleNode->SetColors(0x7, 0x34);
	gConsoleNode->ClearScreen();

	EXPECT_GE(firmware_event_index("ConOut.SetCursorPosition 3 4"), 0);
	EXPECT_GE(firmware_event_index("ConOut.EnableCursor 1"), 0);
	// the foreground keeps its low four bits, the background fits in a byte
	EXPECT_GE(firmware_event_index("ConOut.SetAttribute 0x1f\n"), 0);
	// The newline in the text ends the number, so a longer value that starts with the same digits
	// does not match.
	EXPECT_GE(firmware_event_index("ConOut.SetAttribute 0x47\n"), 0);
	EXPECT_GE(firmware_event_index("ConOut.ClearScreen"), 0);
}


TEST(EFIConsole, SwitchToTextModeRestoresTheChosenMode)
{
	const SimulatedMode kModes[] = { { 80, 25, EFI_SUCCESS },
		{ 100, 31, EFI_SUCCESS } };
	start_console(kModes, 2);
	gFirmware.eventsLength = 0;

	platform_switch_to_text_mode();
	// Index 0 means that the reset is the very first event; a mode set before it could be undone
	// by it.
	EXPECT_EQ(firmware_event_index("ConOut.Reset 0"), 0);
	EXPECT_GT(firmware_event_index("ConOut.SetMode 1"), 0);
}


// Refused only when switching back, after the reset chose mode 0: the
// console describes mode 0.
TEST(EFIConsole, SwitchToTextModeRefusedKeepsTheActiveMode)
{
	const SimulatedMode kModes[] = { { 80, 25, EFI_SUCCESS },
		{ 100, 31, EFI_SUCCESS } };
	start_console(kModes, 2);
	// Makes sure the console described mode 1 before, so that the 80 below really is a change.
	ASSERT_EQ(gConsoleNode->Width(), 100);
	// Changed only now, because console_init() must still succeed in setting mode 1.
	gFirmware.modes[1].setModeStatus = EFI_DEVICE_ERROR;
	firmware_system_table()->ConOut->Mode->Mode = 0;

	platform_switch_to_text_mode();
	EXPECT_EQ(gConsoleNode->Width(), 80);
	EXPECT_EQ(gConsoleNode->Height(), 25);
}


TEST(EFIConsole, WaitForKeyTranslatesKeys)
{
	struct Case {
		const char* name;
		UINT16 scanCode;
		CHAR16 character;
		// A character other than 0 is returned as it is. Only without one is the scan code
		// translated, and a scan code without a translation gives 0.
		int key;
	};
	const Case kCases[] = {
		{ "letter a", SCAN_NULL, 'a', 0x61 },
		{ "character wins over scan code", SCAN_UP, 'b', 'b' },
		{ "beyond ASCII", SCAN_NULL, 0x20ac, 0x20ac },
		// characters above 0x7f keep their values, unextended
		{ "e acute", SCAN_NULL, 0xe9, 0xe9 },
		{ "first above 0x7f", SCAN_NULL, 0x80, 0x80 },
		{ "y diaeresis", SCAN_NULL, 0xff, 0xff },
		{ "highest", SCAN_NULL, 0xffff, 0xffff },
		{ "up", SCAN_UP, 0, KEY_CURSOR_UP },
		{ "down", SCAN_DOWN, 0, KEY_CURSOR_DOWN },
		{ "right", SCAN_RIGHT, 0, KEY_CURSOR_RIGHT },
		{ "left", SCAN_LEFT, 0, KEY_CURSOR_LEFT },
		{ "home", SCAN_HOME, 0, KEY_HOME },
		{ "end", SCAN_END, 0, KEY_END },
		{ "page up", SCAN_PAGE_UP, 0, KEY_PAGE_UP },
		{ "page down", SCAN_PAGE_DOWN, 0, KEY_PAGE_DOWN },
		{ "escape", SCAN_ESC, 0, KEY_ESCAPE },
		{ "insert", SCAN_INSERT, 0, 0 },
		{ "delete", SCAN_DELETE, 0, 0 },
		{ "F1", SCAN_F1, 0, 0 },
		{ "F12", SCAN_F12, 0, 0 },
		{ "unknown scan code", 0x55, 0, 0 },
	};
	for (const Case& c : kCases) {
		test_set_context("%s", c.name);
		start_console();
		const SimulatedKey key = { EFI_SUCCESS, c.scanCode, c.character };
		firmware_set_keys(&key, 1);

		EXPECT_EQ(console_wait_for_key(), c.key);
		// A key that translates to 0, such as F1, is also returned after one wait; it is not
		// skipped in favour of the next key.
		EXPECT_EQ(gFirmware.waitCount, 1);
	}
}


TEST(EFIConsole, WaitForKeyWaitsAgainWhenNotReady)
{
	start_console();
	const SimulatedKey kKeys[] = {
		{ EFI_NOT_READY, 0, 0 },
		{ EFI_NOT_READY, 0, 0 },
		{ EFI_SUCCESS, SCAN_NULL, 'z' },
	};
	firmware_set_keys(kKeys, 3);

	EXPECT_EQ(console_wait_for_key(), 'z');
	// Two reads that were not ready and one that succeeded: each read has its own wait before it.
	EXPECT_EQ(gFirmware.waitCount, 3);
}


// Some other failure leaves no key: it reads as a key without a code.
TEST(EFIConsole, WaitForKeyAfterADeviceError)
{
	start_console();
	// The 'q' is there to be ignored: returning it would mean that the key was used despite the
	// failed read.
	const SimulatedKey kKey = { EFI_DEVICE_ERROR, SCAN_NULL, 'q' };
	firmware_set_keys(&kKey, 1);
	EXPECT_EQ(console_wait_for_key(), 0);
}


TEST(EFIConsole, BootKeys)
{
	struct Case {
		const char* name;
		SimulatedKey keys[4];
		int32 count;
		uint32 options;
		// The attempts expected, counted by their stalls. A space or escape ends the check at
		// once; otherwise it stops after three.
		int32 reads;
	};
	// In "three attempts only" the space is fourth in line and is never reached. An escape that
	// comes with a character does not count as escape, and a space from a failed read is ignored;
	// in both cases the remaining attempts find no key.
	const Case kCases[] = {
		{ "space bar", { { EFI_SUCCESS, SCAN_NULL, ' ' } }, 1,
			BOOT_OPTION_MENU, 1 },
		{ "escape", { { EFI_SUCCESS, SCAN_ESC, 0 } }, 1,
			BOOT_OPTION_DEBUG_OUTPUT, 1 },
		{ "no key", {}, 0, 0, 3 },
		{ "other keys use up attempts", { { EFI_SUCCESS, SCAN_NULL, 'x' },
			{ EFI_SUCCESS, SCAN_F1, 0 }, { EFI_SUCCESS, SCAN_NULL, ' ' } }, 3,
			BOOT_OPTION_MENU, 3 },
		{ "three attempts only", { { EFI_SUCCESS, SCAN_NULL, 'x' },
			{ EFI_NOT_READY, 0, 0 }, { EFI_SUCCESS, SCAN_NULL, 'y' },
			{ EFI_SUCCESS, SCAN_NULL, ' ' } }, 4, 0, 3 },
		{ "escape needs no character", { { EFI_SUCCESS, SCAN_ESC, 'e' } }, 1,
			0, 3 },
		{ "failed read", { { EFI_DEVICE_ERROR, SCAN_NULL, ' ' } }, 1, 0, 3 },
	};
	for (const Case& c : kCases) {
		test_set_context("%s", c.name);
		start_console();
		firmware_set_keys(c.keys, c.count);

		EXPECT_EQ(console_check_boot_keys(), c.options);
		ASSERT_EQ(gFirmware.stallCount, c.reads);
		// Stall() takes microseconds, so each attempt waits 0.1 seconds and a start without a key
		// pressed is held up by 0.3 seconds.
		for (int32 i = 0; i < gFirmware.stallCount; i++)
			EXPECT_EQ(gFirmware.stalls[i], 100000UL);
		// each read comes after its stall
		EXPECT_LT(firmware_event_index("Stall 100000"),
			firmware_event_index("ConIn.ReadKeyStroke"));
	}
}
