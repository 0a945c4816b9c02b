// The time base: the time-stamp counter's rate and the HPET; and the
// firmware's clock.

#include <boot/platform.h>

#include "efi_platform.h"


// The TSC is not calibrated and the HPET not looked up yet: the time
// conversion factor, the clock speed and the HPET address in the kernel
// arguments stay 0, meaning "not measured" and "no HPET".
void
timer_init()
{
}


// The runtime service reads the real-time clock, which keeps the time of
// day where the machine is; its time-zone field is left aside.
status_code
platform_get_current_time(platform_time* time)
{
	if (kRuntimeServices == NULL || kRuntimeServices->GetTime == NULL)
		return STATUS_UNSUPPORTED;
	EFI_TIME now;
	if (kRuntimeServices->GetTime(&now, NULL) != EFI_SUCCESS)
		return STATUS_UNSUPPORTED;

	time->year = now.Year;
	time->month = now.Month;
	time->day = now.Day;
	time->hour = now.Hour;
	time->minute = now.Minute;
	time->second = now.Second;
	time->nanosecond = now.Nanosecond;
	return STATUS_OK;
}
