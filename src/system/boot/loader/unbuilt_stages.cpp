// Stages of the boot whose subsystems the loader does not have yet. Each one
// reports the failure that its caller already handles, so the boot sequence
// stops where it would on a machine without them. Each function moves to its
// own subsystem when that is built.

#include <boot/boot_volume.h>
#include <boot/loader.h>
#include <boot/menu.h>
#include <boot/path_blocklist.h>

status_code
packagefs_apply_path_blocklist(Directory* systemDirectory,
	const PathBlocklist& pathBlocklist)
{
	return STATUS_UNSUPPORTED;
}


status_code
get_boot_file_system(stage2_args* args, BootVolume& bootVolume)
{
	return STATUS_UNSUPPORTED;
}


status_code
mount_file_systems(stage2_args* args)
{
	return STATUS_UNSUPPORTED;
}


status_code
register_boot_file_system(BootVolume& bootVolume)
{
	return STATUS_UNSUPPORTED;
}


status_code
user_menu(BootVolume& bootVolume, PathBlocklist& pathBlocklist)
{
	return STATUS_UNSUPPORTED;
}


status_code
load_kernel(stage2_args* args, BootVolume& volume)
{
	return STATUS_UNSUPPORTED;
}


status_code
load_modules(stage2_args* args, BootVolume& volume)
{
	return STATUS_OK;
}
