// The boot volume record kept by main() for the whole boot.

#include <boot/boot_volume.h>

#include <boot/vfs.h>


BootVolume::BootVolume()
	:
	fRootDirectory(NULL),
	fSystemDirectory(NULL),
	fPackageVolumeInfo(NULL),
	fPackageVolumeState(NULL)
{
}


BootVolume::~BootVolume()
{
	Unset();
}


void
BootVolume::Unset()
{
	if (fSystemDirectory != NULL)
		fSystemDirectory->Release();
	if (fRootDirectory != NULL)
		fRootDirectory->Release();
	fSystemDirectory = NULL;
	fRootDirectory = NULL;
	fPackageVolumeState = NULL;
	fPackageVolumeInfo = NULL;
}
