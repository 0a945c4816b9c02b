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

	// Sets the volume up from the root directory of a mounted volume: its
	// "system" directory, and on a packaged volume the system package of
	// the given state (the latest when null) mounted in its place. A null
	// info is read from the volume. A failure leaves the volume unset.
	status_code SetTo(Directory* rootDirectory,
		PackageVolumeInfo* packageVolumeInfo = NULL,
		PackageVolumeState* packageVolumeState = NULL);
	void Unset();

	Directory* RootDirectory() const { return fRootDirectory; }
	Directory* SystemDirectory() const { return fSystemDirectory; }
	bool IsPackaged() const { return fPackageVolumeInfo != NULL; }
	PackageVolumeInfo* GetPackageVolumeInfo() const
		{ return fPackageVolumeInfo; }
	PackageVolumeState* GetPackageVolumeState() const
		{ return fPackageVolumeState; }

private:
	BootVolume(const BootVolume&) = delete;
	BootVolume& operator=(const BootVolume&) = delete;

	status_code _SetTo(Directory* rootDirectory,
		PackageVolumeInfo* packageVolumeInfo,
		PackageVolumeState* packageVolumeState);
	// a descriptor of the state's system package, or a negative status
	int _OpenSystemPackage();

	Directory* fRootDirectory;
	Directory* fSystemDirectory;
	PackageVolumeInfo* fPackageVolumeInfo;
	PackageVolumeState* fPackageVolumeState;
};

// Finds the boot volume among the partitions of the firmware's boot device.
status_code get_boot_file_system(stage2_args* args, BootVolume& bootVolume);
// Mounts every partition of every block device, for the boot menu.
status_code mount_file_systems(stage2_args* args);
// Links the volume into the root as "boot" and describes it in gBootVolume.
status_code register_boot_file_system(BootVolume& bootVolume);

#endif
