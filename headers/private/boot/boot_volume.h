#ifndef KELVO_BOOT_BOOT_VOLUME_H
#define KELVO_BOOT_BOOT_VOLUME_H

// The volume being booted: its root directory, its system directory and,
// on a packaged volume, its package state.

#include <boot/stage2_args.h>
#include <system/defs.h>

class Directory;
class PackageVolumeInfo;
class PackageVolumeState;

class BootVolume {
public:
	BootVolume();
	~BootVolume();

	void Unset();

	Directory* RootDirectory() const { return fRootDirectory; }
	Directory* SystemDirectory() const { return fSystemDirectory; }
	bool IsPackaged() const { return fPackageVolumeInfo != NULL; }
	PackageVolumeInfo* GetPackageVolumeInfo() const
		{ return fPackageVolumeInfo; }
	PackageVolumeState* GetPackageVolumeState() const
		{ return fPackageVolumeState; }

private:
	Directory* fRootDirectory;
	Directory* fSystemDirectory;
	PackageVolumeInfo* fPackageVolumeInfo;
	PackageVolumeState* fPackageVolumeState;
};

status_code get_boot_file_system(stage2_args* args, BootVolume& bootVolume);
status_code mount_file_systems(stage2_args* args);
status_code register_boot_file_system(BootVolume& bootVolume);

#endif
