// Start-up and hand-off operations of the host platform, and its clock.

#include <boot/boot_volume.h>
#include <boot/platform.h>
#include <generic/microcode_loading.h>

#include "host_output.h"
#include "host_platform.h"
#include "kernel_args_report.h"
#include "process.h"


uint32
platform_boot_options()
{
	return gHostOptions.bootOptions;
}


// The terminal has no graphics mode: text output always stays visible.
status_code
platform_init_video()
{
	return STATUS_OK;
}


void
platform_switch_to_logo()
{
}


void
platform_switch_to_text_mode()
{
}


status_code
platform_load_ucode(BootVolume& volume)
{
	return microcode_load(volume);
}


void
platform_cleanup_devices()
{
}


// A dry run ends where the firmware would leave for the kernel, with the
// report of what the kernel would receive when one was asked for.
status_code
platform_start_kernel()
{
	dprintf("host: the kernel would be started now\n");
	host_console_restore();
	if (!kernel_args_report_on_standard_output())
		host_write_output("loader-host: the kernel would start now\n");
	host_exit(host_exit_status(kernel_args_report_write()));
}


void
platform_exit()
{
	host_console_restore();
	host_write_output("loader-host: reboot requested\n");
	host_exit(host_exit_status(HOST_EXIT_REBOOT));
}


// Days since 1 January 1970 to the proleptic Gregorian calendar, counted in
// eras of 400 years from 1 March 0000, so that leap days end each year.
static void
civil_from_days(int64 days, platform_time& time)
{
	days += 719468;
	int64 era = (days >= 0 ? days : days - 146096) / 146097;
	int64 dayOfEra = days - era * 146097;
	int64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524
		- dayOfEra / 146096) / 365;
	int64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4
		- yearOfEra / 100);
	int64 monthIndex = (5 * dayOfYear + 2) / 153;
	int64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
	time.year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
	time.month = month;
	time.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
}


status_code
platform_get_current_time(platform_time* time)
{
	int64 seconds;
	int64 nanoseconds;
	if (host_clock_realtime(&seconds, &nanoseconds) != 0)
		return STATUS_UNSUPPORTED;

	const int64 kSecondsPerDay = 86400;
	int64 days = seconds / kSecondsPerDay;
	int64 secondOfDay = seconds % kSecondsPerDay;
	if (secondOfDay < 0) {
		secondOfDay += kSecondsPerDay;
		days--;
	}
	civil_from_days(days, *time);
	time->hour = secondOfDay / 3600;
	time->minute = secondOfDay / 60 % 60;
	time->second = secondOfDay % 60;
	time->nanosecond = nanoseconds;
	return STATUS_OK;
}
