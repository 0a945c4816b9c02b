// The boot sequence: from the platform's call of main() to the kernel start.

#include <stdio.h>
#include <string.h>

#include <boot/boot_volume.h>
#include <boot/heap.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/menu.h>
#include <boot/path_blocklist.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <util/KMessage.h>


// Keeps asking the user for another volume until a kernel loads from one.
static bool
load_kernel_or_ask(stage2_args* args, BootVolume& bootVolume,
	PathBlocklist& pathBlocklist, bool mountedAllVolumes)
{
	while (load_kernel(args, bootVolume) < STATUS_OK) {
		bootVolume.Unset();
		if (!mountedAllVolumes) {
			if (mount_file_systems(args) < STATUS_OK)
				panic("Could not locate any supported boot devices!\n");
			mountedAllVolumes = true;
		}
		if (user_menu(bootVolume, pathBlocklist) != STATUS_OK
			|| bootVolume.RootDirectory() == NULL) {
			return false;
		}
	}
	return true;
}


// Copies the boot-volume message to an 8-byte aligned block of
// kernel-arguments memory; the pool only hands out byte-aligned blocks.
static void
hand_over_boot_volume_message()
{
	int32 size = gBootVolume.ContentSize();
	void* block = kernel_args_malloc(size + 7, 1);
	if (block == NULL)
		panic("Could not allocate memory for the boot volume kernel arguments");
	void* aligned = (void*)ROUNDUP((addr_t)block, 8);
	memcpy(aligned, gBootVolume.Buffer(), size);
	gKernelArgs.boot_volume = aligned;
	gKernelArgs.boot_volume_size = size;
}


static void
start_kernel()
{
	gKernelArgs.version = KERNEL_ARGS_VERSION;
	gKernelArgs.kernel_args_size = gKernelArgs.microcode != NULL
		? KERNEL_ARGS_SIZE : KERNEL_ARGS_SIZE_WITHOUT_MICROCODE;
	hand_over_boot_volume_message();

	platform_cleanup_devices();
	heap_print_statistics();
	platform_start_kernel();
}


// Finds a volume, loads the kernel and starts it; returns only when booting
// is given up. The boot volume and the blocklist live here so that they are
// destroyed before the heap they use is released.
static void
boot_from_volume(stage2_args* args)
{
	BootVolume bootVolume;
	PathBlocklist pathBlocklist;

	bool mountedAllVolumes = false;
	if (get_boot_file_system(args, bootVolume) < STATUS_OK
		|| (platform_boot_options() & BOOT_OPTION_MENU) != 0) {
		if (bootVolume.RootDirectory() == NULL)
			printf("\tno boot path found, scan for all partitions...\n");
		if (mount_file_systems(args) < STATUS_OK)
			printf("Could not locate any supported boot devices!\n");
		if (user_menu(bootVolume, pathBlocklist) < STATUS_OK)
			return;
		mountedAllVolumes = true;
	}
	if (bootVolume.RootDirectory() == NULL)
		return;

	load_driver_settings(args, bootVolume.RootDirectory());
	if (!load_kernel_or_ask(args, bootVolume, pathBlocklist, mountedAllVolumes))
		return;

	if (bootVolume.IsPackaged()) {
		packagefs_apply_path_blocklist(bootVolume.SystemDirectory(),
			pathBlocklist);
	}
	register_boot_file_system(bootVolume);

	if ((platform_boot_options() & BOOT_OPTION_DEBUG_OUTPUT) == 0)
		platform_switch_to_logo();

	load_modules(args, bootVolume);
	gKernelArgs.microcode = NULL;
	gKernelArgs.microcode_size = 0;
	platform_load_ucode(bootVolume);
	apply_boot_settings();

	start_kernel();
}


extern "C" int
main(stage2_args* args)
{
	if (heap_init(args) < STATUS_OK)
		panic("Could not initialize heap!\n");

	gKernelArgs.debug_syslog_enabled = true;
	gKernelArgs.save_previous_syslog = 1;

	add_stage2_driver_settings(args);
	platform_init_video();

	if (vfs_init(args) < STATUS_OK)
		panic("Could not initialize VFS!\n");

	dprintf("Welcome to the Kelvo boot loader!\n");
	dprintf("Kelvo revision: %s\n", get_kelvo_revision());

	boot_from_volume(args);

	heap_release(args);
	return 0;
}
