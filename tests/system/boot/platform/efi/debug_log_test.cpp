// dprintf on the EFI platform: the log in memory and the serial line.

#include <string.h>

#include <boot/platform.h>
#include <efi/efi_platform.h>
#include <efi/serial.h>
#include <generic/debug_log.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

void
start()
{
	firmware_reset();
	gFirmware.hasSerial = true;
	serial_init();
	serial_enable();
}

}	// namespace


TEST(EFIDebugLog, LongLineIsCutTo511Characters)
{
	start();
	char line[601];
	memset(line, 'x', 600);
	line[600] = '\0';
	size_t position = debug_log_position();
	dprintf("%s", line);

	EXPECT_EQ(debug_log_position(), position + 511);
	size_t capacity = 0;
	char* log = platform_debug_get_log_buffer(&capacity);
	EXPECT_EQ(capacity, 0x10000UL);
	EXPECT_MEMEQ(log + position, line, 511);
	EXPECT_EQ(log[position + 511], '\0');
	EXPECT_EQ(gFirmware.serialLength, 511UL);
	EXPECT_MEMEQ(gFirmware.serialOutput, line, 511);
}


// The log holds at most 0xffff bytes; a line that does not fit is dropped
// whole, and a shorter one may still fit. The serial line gets both.
TEST(EFIDebugLog, FullLogDropsWholeLines)
{
	start();
	char chunk[401];
	memset(chunk, 'f', 400);
	chunk[400] = '\0';
	while (debug_log_position() + 400 <= 65530)
		dprintf("%s", chunk);
	size_t rest = 65530 - debug_log_position();
	if (rest > 0)
		dprintf("%.*s", (int)rest, chunk);
	ASSERT_EQ(debug_log_position(), 65530UL);

	gFirmware.serialLength = 0;
	dprintf("0123456789");
	EXPECT_EQ(debug_log_position(), 65530UL);
	dprintf("abcde");
	EXPECT_EQ(debug_log_position(), 65535UL);
	EXPECT_TRUE(gFirmware.serialLength == 15
		&& memcmp(gFirmware.serialOutput, "0123456789abcde", 15) == 0);

	char* log = platform_debug_get_log_buffer(NULL);
	EXPECT_MEMEQ(log + 65530, "abcde", 5);
	EXPECT_EQ(log[65535], '\0');
}
