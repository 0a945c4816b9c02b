// Start-up and hand-off operations of the EFI platform that need no
// firmware service of their own.

#include <boot/boot_volume.h>
#include <boot/platform.h>
#include <generic/microcode_loading.h>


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


status_code
platform_load_ucode(BootVolume& volume)
{
	return microcode_load(volume);
}


void
platform_cleanup_devices()
{
}
