// Finding the kernel on a volume and loading it: the first kernel path that
// opens below the system directory is the kernel.

#include <fcntl.h>
#include <unistd.h>

#include <boot/boot_volume.h>
#include <boot/elf.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/platform.h>
#include <boot/vfs.h>

struct KernelPath {
	const char* path;
	const char* name;		// recorded for the image
};

// The 32-bit kernel comes first: where both lie, it is the one found (and
// refused by the 64-bit loader).
static const KernelPath sKernelPaths[] = {
	{ "system/kernel_x86", "kernel_x86" },
	{ "system/kernel_x86_64", "kernel_x86_64" },
	{ NULL, NULL }
};


// A descriptor of the kernel file, or STATUS_NO_SUCH_ENTRY.
static int
find_kernel(BootVolume& volume, const char** name)
{
	for (int32 i = 0; sKernelPaths[i].path != NULL; i++) {
		int fd = open_maybe_packaged(volume, sKernelPaths[i].path, O_RDONLY);
		if (fd < 0)
			continue;
		if (name != NULL)
			*name = sKernelPaths[i].name;
		return fd;
	}

	dprintf("NT did not find kernel in %p\n", &volume);
	return STATUS_NO_SUCH_ENTRY;
}


bool
is_bootable(Directory* volume)
{
	if (volume->IsEmpty()) {
		dprintf("NT is_bootable: volume %p is empty\n", volume);
		return false;
	}

	BootVolume bootVolume;
	if (bootVolume.SetTo(volume) != STATUS_OK) {
		dprintf("NT is_bootable: could not set boot volume %p\n", volume);
		return false;
	}

	int fd = find_kernel(bootVolume, NULL);
	if (fd < 0)
		return false;
	close(fd);
	dprintf("NT is_bootable: yep %p\n", volume);
	return true;
}


status_code
load_kernel(stage2_args* args, BootVolume& volume)
{
	const char* name;
	int fd = find_kernel(volume, &name);
	if (fd < 0)
		return fd;

	dprintf("load kernel %s...\n", name);
	elf_init();
	preloaded_image* image;
	status_code status = elf_load_image(fd, &image);
	close(fd);
	if (status < STATUS_OK) {
		dprintf("loading kernel failed: %x!\n", status);
		return status;
	}

	gKernelArgs.kernel_image = image;
	status = elf_relocate_image(image);
	if (status < STATUS_OK) {
		dprintf("relocating kernel failed: %x!\n", status);
		return status;
	}

	image->name = kernel_args_strdup(name);
	return STATUS_OK;
}
