// The Apple quirk on the simulated firmware: which set-OS calls are made,
// with which texts, and what is logged, for each answer of the firmware.

#include <stdio.h>
#include <string.h>

#include <boot/platform.h>
#include <efi/quirks.h>
#include <generic/debug_log.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

const char* const kLocated
	= "Located Apple set_os protocol, applying EFI Apple Quirks...\n";
const char* const kFailed = "quirks_fake_apple: unable to set os version!\n";


// The position has to be read before the code under test runs; the result is then the text logged
// from there on.
const char*
log_since(size_t position)
{
	size_t size;
	char* log = platform_debug_get_log_buffer(&size);
	return log + position;
}


// The set-OS calls in order, one line each; "" when there were none.
void
set_os_calls(char* calls, size_t size)
{
	calls[0] = '\0';
	const char* line = gFirmware.events;
	const char* end = gFirmware.events + gFirmware.eventsLength;
	while (line < end) {
		// Each event must end in a newline, since the step past it is what moves the scan to the
		// next one.
		const char* next = strchr(line, '\n') + 1;
		size_t used = strlen(calls);
		if (strncmp(line, "Apple.", 6) == 0) {
			// The precision stops the copy after this event's newline, as later events follow in
			// the same string: the vendor line takes 31 characters.
			snprintf(calls + used, size - used, "%.*s", (int)(next - line),
				line);
		}
		line = next;
	}
}

}	// namespace


TEST(EFIQuirks, TellsAppleFirmwareAnAppleSystemStarts)
{
	static const char* const kVersion
		= "Apple.SetOsVersion \"Mac OS X 10.9\"\n";
	static const char* const kVendor = "Apple.SetOsVendor \"Apple Inc.\"\n";
	struct Case {
		const char* name;
		bool present;
		UINT64 version;
		EFI_STATUS versionStatus;
		EFI_STATUS vendorStatus;
		// An unused slot is "" and not null, because both are joined into the expected text.
		const char* calls[2];
		const char* log;	// after the located line; null: nothing at all
	};
	// Version 0 expects the vendor call alone, later versions both calls. A failing version call
	// ends the sequence: its second slot is empty and the failure line follows the located one.
	static const Case kCases[] = {
		{ "no protocol", false, 1, EFI_SUCCESS, EFI_SUCCESS, { "", "" },
			NULL },
		{ "version 0", true, 0, EFI_SUCCESS, EFI_SUCCESS, { kVendor, "" },
			"" },
		{ "version 1", true, 1, EFI_SUCCESS, EFI_SUCCESS,
			{ kVersion, kVendor }, "" },
		{ "version call fails", true, 1, EFI_UNSUPPORTED, EFI_SUCCESS,
			{ kVersion, "" }, kFailed },
		{ "vendor call fails", true, 2, EFI_SUCCESS, EFI_DEVICE_ERROR,
			{ kVersion, kVendor }, kFailed },
		{ "vendor call of version 0 fails", true, 0, EFI_SUCCESS,
			EFI_INVALID_PARAMETER, { kVendor, "" }, kFailed },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("%s", test.name);
		firmware_reset();
		gFirmware.hasAppleSetOS = test.present;
		gFirmware.appleSetOSVersion = test.version;
		gFirmware.setOsVersionStatus = test.versionStatus;
		gFirmware.setOsVendorStatus = test.vendorStatus;
		// Read again for each case, so text logged by earlier cases stays out of the comparison.
		size_t position = debug_log_position();

		quirks_init();

		// The lookup is expected in every case, even where the protocol is absent.
		EXPECT_NE(firmware_event_index("LocateProtocol apple_set_os"), -1);
		char expected[256];
		strlcpy(expected, test.calls[0], sizeof(expected));
		strlcat(expected, test.calls[1], sizeof(expected));
		char calls[256];
		set_os_calls(calls, sizeof(calls));
		EXPECT_STREQ(calls, expected);

		// Stays empty for a null log, so the case without the protocol fails if even the located
		// line appears.
		char log[256] = "";
		if (test.log != NULL) {
			strlcpy(log, kLocated, sizeof(log));
			strlcat(log, test.log, sizeof(log));
		}
		EXPECT_STREQ(log_since(position), log);
	}
	test_set_context("%s", "");
}
