// Start-up and hand-off operations of the EFI platform that have no
// firmware work to do yet.

#include <boot/boot_volume.h>
#include <boot/platform.h>


// The console stays in the firmware's text mode: graphics modes and the boot
// logo are not offered yet.
void
platform_init_video()
{
}


void
platform_switch_to_logo()
{
}


// No microcode update is loaded yet; the kernel arguments keep none.
status_code
platform_load_ucode(BootVolume& volume)
{
	return STATUS_UNSUPPORTED;
}


void
platform_cleanup_devices()
{
}
