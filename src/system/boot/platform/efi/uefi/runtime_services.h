/*
 * Fixes the layout of a firmware table of function pointers that stays callable after the boot
 * services have ended. Callers go through EFI_RUNTIME_SERVICES, and the typedefs give its slots
 * their signatures and the EFIAPI calling convention. Because a slot is found purely by its
 * offset, inserting, dropping or reordering one would send calls to the wrong function; the
 * assertions catch a change of size, but not a swap of two neighbouring slots.
 */
#ifndef KELVO_UEFI_RUNTIME_SERVICES_H
#define KELVO_UEFI_RUNTIME_SERVICES_H

// The runtime services table of the UEFI standard, every slot in its place.

#include <efi/uefi/types.h>

#define EFI_RUNTIME_SERVICES_SIGNATURE 0x56524553544e5552ULL

enum EFI_RESET_TYPE {
	EfiResetCold,
	EfiResetWarm,
	EfiResetShutdown,
	EfiResetPlatformSpecific
};

// The GUID's 16 bytes and three 4-byte fields make 28 bytes without padding. HeaderSize can be
// larger, so the payload starts at HeaderSize, not at sizeof.
struct EFI_CAPSULE_HEADER {
	EFI_GUID CapsuleGuid;
	UINT32 HeaderSize;
	UINT32 Flags;
	UINT32 CapsuleImageSize;
};

// time
typedef EFI_STATUS (EFIAPI* EFI_GET_TIME)(EFI_TIME* Time,
	EFI_TIME_CAPABILITIES* Capabilities);
typedef EFI_STATUS (EFIAPI* EFI_SET_TIME)(EFI_TIME* Time);
typedef EFI_STATUS (EFIAPI* EFI_GET_WAKEUP_TIME)(BOOLEAN* Enabled,
	BOOLEAN* Pending, EFI_TIME* Time);
typedef EFI_STATUS (EFIAPI* EFI_SET_WAKEUP_TIME)(BOOLEAN Enable,
	EFI_TIME* Time);

// virtual memory
typedef EFI_STATUS (EFIAPI* EFI_SET_VIRTUAL_ADDRESS_MAP)(UINTN MemoryMapSize,
	UINTN DescriptorSize, UINT32 DescriptorVersion,
	EFI_MEMORY_DESCRIPTOR* VirtualMap);
// Address is read and written: the pointer it refers to is replaced by its virtual address.
typedef EFI_STATUS (EFIAPI* EFI_CONVERT_POINTER)(UINTN DebugDisposition,
	VOID** Address);

// variables
typedef EFI_STATUS (EFIAPI* EFI_GET_VARIABLE)(CHAR16* VariableName,
	EFI_GUID* VendorGuid, UINT32* Attributes, UINTN* DataSize, VOID* Data);
typedef EFI_STATUS (EFIAPI* EFI_GET_NEXT_VARIABLE_NAME)(
	UINTN* VariableNameSize, CHAR16* VariableName, EFI_GUID* VendorGuid);
// Without the append attribute, a DataSize of 0 deletes the variable.
typedef EFI_STATUS (EFIAPI* EFI_SET_VARIABLE)(CHAR16* VariableName,
	EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize, VOID* Data);

// miscellaneous
typedef EFI_STATUS (EFIAPI* EFI_GET_NEXT_HIGH_MONO_COUNT)(UINT32* HighCount);
typedef VOID (EFIAPI* EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType,
	EFI_STATUS ResetStatus, UINTN DataSize, VOID* ResetData);

// capsules
typedef EFI_STATUS (EFIAPI* EFI_UPDATE_CAPSULE)(
	EFI_CAPSULE_HEADER** CapsuleHeaderArray, UINTN CapsuleCount,
	EFI_PHYSICAL_ADDRESS ScatterGatherList);
typedef EFI_STATUS (EFIAPI* EFI_QUERY_CAPSULE_CAPABILITIES)(
	EFI_CAPSULE_HEADER** CapsuleHeaderArray, UINTN CapsuleCount,
	UINT64* MaximumCapsuleSize, EFI_RESET_TYPE* ResetType);

typedef EFI_STATUS (EFIAPI* EFI_QUERY_VARIABLE_INFO)(UINT32 Attributes,
	UINT64* MaximumVariableStorageSize, UINT64* RemainingVariableStorageSize,
	UINT64* MaximumVariableSize);

struct EFI_RUNTIME_SERVICES {
	EFI_TABLE_HEADER Hdr;

	EFI_GET_TIME GetTime;
	EFI_SET_TIME SetTime;
	EFI_GET_WAKEUP_TIME GetWakeupTime;
	EFI_SET_WAKEUP_TIME SetWakeupTime;

	EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
	EFI_CONVERT_POINTER ConvertPointer;

	EFI_GET_VARIABLE GetVariable;
	EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
	EFI_SET_VARIABLE SetVariable;

	EFI_GET_NEXT_HIGH_MONO_COUNT GetNextHighMonotonicCount;
	EFI_RESET_SYSTEM ResetSystem;

	EFI_UPDATE_CAPSULE UpdateCapsule;
	EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;

	EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};

// The 24-byte header and four 8-byte time slots come first: 24 + 4 * 8 = 56.
static_assert(__builtin_offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap)
	== 56, "EFI_RUNTIME_SERVICES.SetVirtualAddressMap is at 56");
// Six slots lie between offset 56 and this one: 56 + 6 * 8 = 104.
static_assert(__builtin_offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 104,
	"EFI_RUNTIME_SERVICES.ResetSystem is at 104");
// ResetSystem and the three slots after it end the table: 104 + 4 * 8 = 136.
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136,
	"EFI_RUNTIME_SERVICES is 136 bytes");

#endif
