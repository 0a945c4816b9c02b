// Loading the kernel's boot modules from the add-on directories of the boot
// volume.

#include <fcntl.h>
#include <stdio.h>

#include <boot/boot_volume.h>
#include <boot/elf.h>
#include <boot/loader.h>

#include "directory_loading.h"

static const size_t kPathBufferSize = 256;

// The module base directories; the first one is named twice, and both
// times tried.
static const char* const sAddonPaths[] = {
	"system/add-ons/kernel",
	"system/non-packaged/add-ons/kernel",
	"system/add-ons/kernel",
	"home/config/non-packaged/add-ons/kernel",
	"home/config/add-ons/kernel",
};
static const int32 kAddonPathCount
	= sizeof(sAddonPaths) / sizeof(sAddonPaths[0]);

static const char* const kSystemAddonPath = "system/add-ons/kernel";

// Loaded when none of the boot directories could be read.
static const char* const kFallbackDirectories[] = {
	"bus_managers",
	"busses/ide",
	"busses/scsi",
	"generic",
	"partitioning_systems",
	"drivers/bin",
};


static status_code
load_modules_from(BootVolume& volume, const char* path)
{
	int fd = open_maybe_packaged(volume, path, O_RDONLY);
	if (fd < 0)
		return fd;
	return load_directory_entries(fd, elf_load_image);
}


static status_code
load_system_modules_from(BootVolume& volume, const char* directory)
{
	char path[kPathBufferSize];
	snprintf(path, sizeof(path), "%s/%s", kSystemAddonPath, directory);
	return load_modules_from(volume, path);
}


status_code
load_modules(stage2_args* args, BootVolume& volume)
{
	int32 failures = 0;
	for (int32 i = 0; i < kAddonPathCount; i++) {
		char path[kPathBufferSize];
		snprintf(path, sizeof(path), "%s/boot", sAddonPaths[i]);
		if (load_modules_from(volume, path) < STATUS_OK)
			failures++;
	}

	if (failures == kAddonPathCount) {
		for (const char* directory : kFallbackDirectories)
			load_system_modules_from(volume, directory);
	}

	load_system_modules_from(volume, "file_systems");
	load_system_modules_from(volume, "partitioning_systems");
	return STATUS_OK;
}
