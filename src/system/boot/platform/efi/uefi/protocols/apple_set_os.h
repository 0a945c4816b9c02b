#ifndef KELVO_UEFI_APPLE_SET_OS_H
#define KELVO_UEFI_APPLE_SET_OS_H

// Apple's set-OS protocol: told which system is starting, Apple firmware
// leaves on hardware (such as a second graphics adapter) that it would
// otherwise switch off.

#include <efi/uefi/types.h>

#define EFI_APPLE_SET_OS_PROTOCOL_GUID \
	{ 0xc5c5da95, 0x7d5c, 0x45e6, \
		{ 0xb2, 0xf1, 0x3f, 0xd5, 0x2b, 0xb1, 0x00, 0x77 } }

// both texts are ASCII
typedef EFI_STATUS (EFIAPI* EFI_APPLE_SET_OS_VERSION)(const char* Version);
typedef EFI_STATUS (EFIAPI* EFI_APPLE_SET_OS_VENDOR)(const char* Vendor);

struct EFI_APPLE_SET_OS_PROTOCOL {
	UINT64 Version;
	EFI_APPLE_SET_OS_VERSION SetOsVersion;
	EFI_APPLE_SET_OS_VENDOR SetOsVendor;
};

#endif
