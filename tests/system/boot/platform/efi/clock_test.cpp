// The firmware's clock through the runtime service GetTime, on the
// simulated firmware.

#include <string.h>

#include <boot/platform.h>
#include <efi/efi_platform.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

EFI_TIME sNow;
EFI_STATUS sGetTimeStatus;
int32 sGetTimeCalls;


EFI_STATUS EFIAPI
get_time(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities)
{
	sGetTimeCalls++;
	// On failure the caller's record is left unwritten.
	if (sGetTimeStatus == EFI_SUCCESS)
		*time = sNow;
	return sGetTimeStatus;
}

}	// namespace


TEST(EFIClock, GivesTheFirmwareTime)
{
	firmware_reset();
	memset(&sNow, 0, sizeof(sNow));
	sNow.Year = 2031;
	sNow.Month = 7;
	sNow.Day = 14;
	sNow.Hour = 9;
	sNow.Minute = 26;
	sNow.Second = 53;
	sNow.Nanosecond = 589793238;
	// A zone other than 0 shows that the time is passed on as the firmware gives it: the hour must
	// still be 9.
	sNow.TimeZone = -60;
	sGetTimeStatus = EFI_SUCCESS;
	sGetTimeCalls = 0;
	kRuntimeServices->GetTime = get_time;

	platform_time time;
	ASSERT_EQ(platform_get_current_time(&time), STATUS_OK);
	EXPECT_EQ(sGetTimeCalls, 1);
	EXPECT_EQ(time.year, 2031);
	EXPECT_EQ(time.month, 7);
	EXPECT_EQ(time.day, 14);
	EXPECT_EQ(time.hour, 9);
	EXPECT_EQ(time.minute, 26);
	EXPECT_EQ(time.second, 53);
	EXPECT_EQ(time.nanosecond, 589793238);
}


TEST(EFIClock, FailsWithoutAClock)
{
	firmware_reset();
	platform_time time;
	// Right after the reset, before get_time is installed, there is no clock to ask.
	EXPECT_EQ(platform_get_current_time(&time), STATUS_UNSUPPORTED);

	// A firmware error gives the same status as a missing clock. The single call counted below
	// shows that it is not tried again.
	sGetTimeStatus = EFI_DEVICE_ERROR;
	sGetTimeCalls = 0;
	kRuntimeServices->GetTime = get_time;
	EXPECT_EQ(platform_get_current_time(&time), STATUS_UNSUPPORTED);
	EXPECT_EQ(sGetTimeCalls, 1);
}
