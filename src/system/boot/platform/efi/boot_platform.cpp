// Start-up and hand-off operations of the EFI platform that need no
// firmware service of their own.

#include <boot/boot_volume.h>
#include <boot/platform.h>
#include <generic/microcode_loading.h>


status_code
platform_load_ucode(BootVolume& volume)
{
	return microcode_load(volume);
}


void
platform_cleanup_devices()
{
}
