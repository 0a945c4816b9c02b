// The kernel start: every pointer of the kernel arguments becomes a kernel
// address, the log moves where the kernel finds it, the boot processor gets
// its kernel stack, the firmware's quirks are dealt with while its boot
// services are still there, and the machine leaves it for the kernel.

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/preloaded_image.h>

#include "arch/x86_64/kernel_start.h"
#include "debug.h"
#include "quirks.h"
#include "smp.h"

static const size_t kKernelStackSize = 0x5000;


// A pointer that lies in no region is kept as it is.
template<typename Type>
static void
fix_address(FixedWidthPointer<Type>& pointer)
{
	if (pointer == NULL)
		return;
	uint64 address;
	if (platform_bootloader_address_to_kernel_address(pointer.Pointer(),
			&address) == STATUS_OK) {
		pointer.SetTo(address);
	}
}


static uint64
fix_address(uint64 value)
{
	uint64 address;
	if (platform_bootloader_address_to_kernel_address((void*)(addr_t)value,
			&address) == STATUS_OK) {
		return address;
	}
	return value;
}


static void
convert_preloaded_image(preloaded_elf64_image* image)
{
	fix_address(image->next);
	fix_address(image->name);
	fix_address(image->symbol_strings);
	fix_address(image->dynamic_symbols);
	fix_address(image->rel_table);
	fix_address(image->rela_table);
	fix_address(image->plt_table);
	fix_address(image->symbols);
}


static void
arch_convert_kernel_args()
{
	fix_address(gKernelArgs.microcode);
	fix_address(gKernelArgs.apic);
	fix_address(gKernelArgs.hpet);
}


// Each list is walked by the links as they were before conversion, so that
// every record is converted once.
static void
convert_image_list()
{
	preloaded_image* image = gKernelArgs.preloaded_images;
	fix_address(gKernelArgs.preloaded_images);
	while (image != NULL) {
		preloaded_image* next = image->next;
		convert_preloaded_image((preloaded_elf64_image*)image);
		image = next;
	}
}


static void
convert_driver_settings()
{
	driver_settings_file* file = gKernelArgs.driver_settings;
	fix_address(gKernelArgs.driver_settings);
	while (file != NULL) {
		driver_settings_file* next = file->next;
		fix_address(file->next);
		fix_address(file->buffer);
		file = next;
	}
}


static void
convert_kernel_args()
{
	fix_address(gKernelArgs.boot_volume);
	fix_address(gKernelArgs.video_modes);
	fix_address(gKernelArgs.edid_data);
	fix_address(gKernelArgs.debug_log);
	if (gKernelArgs.splash_icons != 0)
		gKernelArgs.splash_icons = fix_address(gKernelArgs.splash_icons);
	arch_convert_kernel_args();

	convert_preloaded_image(
		(preloaded_elf64_image*)gKernelArgs.kernel_image.Pointer());
	fix_address(gKernelArgs.kernel_image);
	convert_image_list();
	convert_driver_settings();
}


static void
allocate_boot_stack()
{
	void* stack = NULL;
	if (platform_allocate_region(&stack, kKernelStackSize, 0, false)
			!= STATUS_OK) {
		panic("Unabled to allocate a stack");
	}
	uint64 address = fix_address((addr_t)stack);
	gKernelArgs.cpu_kernel_stacks[0].start = address;
	gKernelArgs.cpu_kernel_stacks[0].size = kKernelStackSize;
	dprintf("Kernel stack at %#lx\n", (unsigned long)address);
}


status_code
platform_start_kernel()
{
	smp_init_other_cpus();

	preloaded_elf64_image* image
		= (preloaded_elf64_image*)gKernelArgs.kernel_image.Pointer();
	if (image == NULL || image->elf_class != ELFCLASS64)
		panic("Unknown kernel format! Not 32-bit or 64-bit!");
	uint64 entry = image->elf_header.e_entry;
	dprintf("kernel:\n");
	dprintf("  text: %#lx, %#lx\n", (unsigned long)image->text_region.start,
		(unsigned long)image->text_region.size);
	dprintf("  data: %#lx, %#lx\n", (unsigned long)image->data_region.start,
		(unsigned long)image->data_region.size);
	dprintf("  entry: %#lx\n", (unsigned long)entry);

	debug_cleanup();
	arch_mmu_init();
	convert_kernel_args();
	allocate_boot_stack();
	quirks_init();

	arch_start_kernel(entry);
	panic("Shouldn't get here!");
}
