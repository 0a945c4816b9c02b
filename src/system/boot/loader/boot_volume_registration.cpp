// Telling the kernel which volume it was booted from: the "boot" link of
// the root and the boot-volume message.

#include <boot/boot_volume.h>

#include <string.h>

#include <boot/package_volume_info.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <util/KMessage.h>

static const char* const kBootLinkName = "boot";


status_code
register_boot_file_system(BootVolume& bootVolume)
{
	Directory* rootDirectory = bootVolume.RootDirectory();
	gRoot->AddLink(kBootLinkName, rootDirectory);

	boot::Partition* partition;
	status_code status = gRoot->GetPartitionFor(rootDirectory, &partition);
	if (status != STATUS_OK) {
		dprintf("register_boot_file_system(): could not locate boot volume in "
			"root!\n");
		return status;
	}

	int64 offset = partition->offset;
	gBootVolume.SetData("partition offset", kInt64Type, &offset,
		sizeof(offset));
	if (bootVolume.IsPackaged()) {
		bool packaged = true;
		gBootVolume.SetData("packaged", kBoolType, &packaged, sizeof(packaged));
		// an old state; the latest has no name
		PackageVolumeState* state = bootVolume.GetPackageVolumeState();
		if (state != NULL && state->Name() != NULL) {
			gBootVolume.AddData("packages state", kStringType, state->Name(),
				strlen(state->Name()) + 1, false);
		}
	}

	Node* device = partition->Device();
	if (device == NULL) {
		dprintf("register_boot_file_system(): could not get boot device!\n");
		return STATUS_ERROR;
	}
	return platform_register_boot_device(device);
}
