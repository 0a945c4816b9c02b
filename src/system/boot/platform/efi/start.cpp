// The image entry after relocation: records the firmware tables, starts the
// platform services in their fixed order and runs the loader.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/platform.h>
#include <boot/stage2_args.h>

#include "efi_platform.h"
#include "serial.h"

EFI_HANDLE kImage = NULL;
EFI_SYSTEM_TABLE* kSystemTable = NULL;
EFI_BOOT_SERVICES* kBootServices = NULL;
EFI_RUNTIME_SERVICES* kRuntimeServices = NULL;

static uint32 sBootOptions = 0;

// the static constructors, placed between these by the linker script
typedef void (*static_constructor)();
extern "C" __attribute__((visibility("hidden"))) static_constructor
	__ctor_list[];
extern "C" __attribute__((visibility("hidden"))) static_constructor
	__ctor_end[];

// where the firmware loaded the image: the image is linked at 0, so this is
// what a debugger adds to the addresses of the unconverted ELF image
extern "C" __attribute__((visibility("hidden"))) char __image_base[];


// Static destructors are never run: the loader either starts the kernel or
// gives up and returns to the firmware.
static void
run_static_constructors()
{
	for (static_constructor* constructor = __ctor_list;
			constructor < __ctor_end; constructor++) {
		(*constructor)();
	}
}


extern "C" EFI_STATUS
efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable)
{
	stage2_args args;
	memset(&args, 0, sizeof(args));

	kImage = image;
	kSystemTable = systemTable;
	kBootServices = systemTable->BootServices;
	kRuntimeServices = systemTable->RuntimeServices;

	run_static_constructors();

	console_init();
	serial_init();
	serial_enable();
	dprintf("efi: image base %#lx\n", (unsigned long)(addr_t)__image_base);

	sBootOptions = console_check_boot_keys();

	gKernelArgs.apm_version = 0;

	cpu_init();
	acpi_init();
	timer_init();
	smp_init();

	main(&args);
	return EFI_SUCCESS;
}


uint32
platform_boot_options()
{
	return sBootOptions;
}


void
platform_exit()
{
	kRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
	// a cold reset does not come back; should the firmware fail to reset,
	// the loader still must not go on
	for (;;)
		kBootServices->Stall(1000000);
}
