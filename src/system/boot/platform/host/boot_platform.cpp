// Start-up and hand-off operations of the host platform.

#include <boot/boot_volume.h>
#include <boot/platform.h>

#include "host_platform.h"
#include "process.h"


uint32
platform_boot_options()
{
	return gHostOptions.bootOptions;
}


// The terminal has no graphics mode: text output always stays visible.
void
platform_init_video()
{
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
	return STATUS_UNSUPPORTED;
}


void
platform_cleanup_devices()
{
}


// A dry run ends where the firmware would leave for the kernel.
status_code
platform_start_kernel()
{
	dprintf("host: the kernel would be started now\n");
	host_console_restore();
	host_write_string(HOST_STDOUT, "loader-host: the kernel would start now\n");
	host_exit(0);
}


void
platform_exit()
{
	host_console_restore();
	host_write_string(HOST_STDOUT, "loader-host: reboot requested\n");
	host_exit(HOST_EXIT_REBOOT);
}
