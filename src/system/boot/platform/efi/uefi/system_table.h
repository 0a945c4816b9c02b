/*
 * Gives the layout of the root table from which the loader reaches the console, the boot and
 * runtime services and the configuration tables. The console and BootServices pointers must not be
 * used once ExitBootServices has succeeded; RuntimeServices and ConfigurationTable stay usable.
 */
#ifndef KELVO_UEFI_SYSTEM_TABLE_H
#define KELVO_UEFI_SYSTEM_TABLE_H

// The system table the firmware hands to the image entry.

#include <efi/uefi/boot_services.h>
#include <efi/uefi/protocols/simple_text_input.h>
#include <efi/uefi/protocols/simple_text_output.h>
#include <efi/uefi/runtime_services.h>
#include <efi/uefi/types.h>

#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL

struct EFI_CONFIGURATION_TABLE {
	EFI_GUID VendorGuid;
	VOID* VendorTable;
};

struct EFI_SYSTEM_TABLE {
	EFI_TABLE_HEADER Hdr;
	CHAR16* FirmwareVendor;
	// Four bytes of padding follow, since the next handle is 8-byte aligned: 24 + 8 + 4 + 4 = 40.
	UINT32 FirmwareRevision;
	EFI_HANDLE ConsoleInHandle;
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
	EFI_HANDLE ConsoleOutHandle;
	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
	EFI_HANDLE StandardErrorHandle;
	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
	EFI_RUNTIME_SERVICES* RuntimeServices;
	EFI_BOOT_SERVICES* BootServices;
	// The length of the ConfigurationTable array, whose entries are told apart by VendorGuid.
	UINTN NumberOfTableEntries;
	EFI_CONFIGURATION_TABLE* ConfigurationTable;
};

static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, ConIn) == 48,
	"EFI_SYSTEM_TABLE.ConIn is at 48");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, ConOut) == 64,
	"EFI_SYSTEM_TABLE.ConOut is at 64");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 88,
	"EFI_SYSTEM_TABLE.RuntimeServices is at 88");
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == 96,
	"EFI_SYSTEM_TABLE.BootServices is at 96");
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120, "EFI_SYSTEM_TABLE is 120 bytes");
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24,
	"EFI_CONFIGURATION_TABLE is 24 bytes");

#endif
