// Opening a file of the boot volume: "system/..." lies in the system
// directory, which on a packaged volume is the mounted system package.

#include <string.h>

#include <boot/boot_volume.h>
#include <boot/loader.h>
#include <boot/vfs.h>

static const char kSystemPrefix[] = "system/";


int
open_maybe_packaged(BootVolume& volume, const char* path, int openMode)
{
	if (path == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (strncmp(path, kSystemPrefix, sizeof(kSystemPrefix) - 1) == 0) {
		return open_from(volume.SystemDirectory(),
			path + sizeof(kSystemPrefix) - 1, openMode, 0);
	}
	return open_from(volume.RootDirectory(), path, openMode, 0);
}
