// panic() on the simulated firmware: text mode, the message on the console,
// then one-second stalls for good.

#include <stdio.h>

#include <boot/platform.h>
#include <efi/efi_platform.h>
#include <efi/serial.h>
#include <generic/debug_log.h>

#include "simulated_firmware.h"
#include "test.h"


TEST(EFIPanic, MessageOnTheConsoleOnly)
{
	firmware_reset();
	gFirmware.hasSerial = true;
	const SimulatedMode kModes[] = { { 80, 25, EFI_SUCCESS },
		{ 100, 31, EFI_SUCCESS } };
	firmware_set_modes(kModes, 2);
	console_init();
	serial_init();
	serial_enable();
	printf("before\n");
	gFirmware.eventsLength = 0;

	// the screen is reset first and holds the panic's text alone; nothing
	// more reaches the serial line or the log
	char expected[256];
	snprintf(expected, sizeof(expected),
		"*** PANIC ***\r\nbad %d thing\r\n[stall 1000000, serial 0, log %lu]",
		7, (unsigned long)debug_log_position());
	EXPECT_PANIC(panic("bad %d thing\n", 7), expected);

	// back in the text mode chosen at start before anything is printed
	EXPECT_PANIC(panic("again"),
		"]\nConOut.Reset 0\nConOut.SetMode 1\nStall 1000000\n");
}
