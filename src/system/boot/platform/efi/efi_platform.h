#ifndef KELVO_EFI_PLATFORM_H
#define KELVO_EFI_PLATFORM_H

// State and start-up services of the EFI platform.

#include <efi/uefi/system_table.h>
#include <system/defs.h>

// The firmware tables, recorded once by efi_main.
extern EFI_HANDLE kImage;
extern EFI_SYSTEM_TABLE* kSystemTable;
extern EFI_BOOT_SERVICES* kBootServices;
extern EFI_RUNTIME_SERVICES* kRuntimeServices;

// What _start calls after relocating the image; returns EFI_SUCCESS when
// main() comes back.
extern "C" EFI_STATUS efi_main(EFI_HANDLE image,
	EFI_SYSTEM_TABLE* systemTable);

// The start-up services, in the order efi_main calls them.
status_code console_init();
uint32 console_check_boot_keys();
void cpu_init();
void acpi_init();
void timer_init();
void smp_init();

#endif
