#ifndef KELVO_UEFI_TYPES_H
#define KELVO_UEFI_TYPES_H

// Basic data types, status codes and memory records of the UEFI standard,
// under the standard's own names. Every firmware service is called with the
// UEFI calling convention (EFIAPI), whatever the loader's own functions use.

#include <system/defs.h>

#define EFIAPI __attribute__((ms_abi))

typedef uint8 BOOLEAN;
typedef int64 INTN;
typedef uint64 UINTN;
typedef int8 INT8;
typedef uint8 UINT8;
typedef int16 INT16;
typedef uint16 UINT16;
typedef int32 INT32;
typedef uint32 UINT32;
typedef int64 INT64;
typedef uint64 UINT64;
typedef uint16 CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef VOID* EFI_HANDLE;
typedef VOID* EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

struct EFI_GUID {
	UINT32 Data1;
	UINT16 Data2;
	UINT16 Data3;
	UINT8 Data4[8];
};

// Common header of the system, boot services and runtime services tables.
struct EFI_TABLE_HEADER {
	UINT64 Signature;
	UINT32 Revision;
	UINT32 HeaderSize;
	UINT32 CRC32;
	UINT32 Reserved;
};

// Status codes: errors have the top bit set, warnings do not. They are
// constants rather than macros, so that an assertion's text names them.
#define EFI_ERROR_BIT (1ULL << 63)
#define EFI_ERROR_CODE(code) (EFI_ERROR_BIT | (code))
#define EFI_ERROR(status) (((status) & EFI_ERROR_BIT) != 0)

const EFI_STATUS EFI_SUCCESS = 0ULL;
const EFI_STATUS EFI_LOAD_ERROR = EFI_ERROR_CODE(1);
const EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_CODE(2);
const EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_CODE(3);
const EFI_STATUS EFI_BAD_BUFFER_SIZE = EFI_ERROR_CODE(4);
const EFI_STATUS EFI_BUFFER_TOO_SMALL = EFI_ERROR_CODE(5);
const EFI_STATUS EFI_NOT_READY = EFI_ERROR_CODE(6);
const EFI_STATUS EFI_DEVICE_ERROR = EFI_ERROR_CODE(7);
const EFI_STATUS EFI_WRITE_PROTECTED = EFI_ERROR_CODE(8);
const EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_CODE(9);
const EFI_STATUS EFI_VOLUME_CORRUPTED = EFI_ERROR_CODE(10);
const EFI_STATUS EFI_VOLUME_FULL = EFI_ERROR_CODE(11);
const EFI_STATUS EFI_NO_MEDIA = EFI_ERROR_CODE(12);
const EFI_STATUS EFI_MEDIA_CHANGED = EFI_ERROR_CODE(13);
const EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_CODE(14);
const EFI_STATUS EFI_ACCESS_DENIED = EFI_ERROR_CODE(15);
const EFI_STATUS EFI_NO_RESPONSE = EFI_ERROR_CODE(16);
const EFI_STATUS EFI_NO_MAPPING = EFI_ERROR_CODE(17);
const EFI_STATUS EFI_TIMEOUT = EFI_ERROR_CODE(18);
const EFI_STATUS EFI_NOT_STARTED = EFI_ERROR_CODE(19);
const EFI_STATUS EFI_ALREADY_STARTED = EFI_ERROR_CODE(20);
const EFI_STATUS EFI_ABORTED = EFI_ERROR_CODE(21);
const EFI_STATUS EFI_ICMP_ERROR = EFI_ERROR_CODE(22);
const EFI_STATUS EFI_TFTP_ERROR = EFI_ERROR_CODE(23);
const EFI_STATUS EFI_PROTOCOL_ERROR = EFI_ERROR_CODE(24);
const EFI_STATUS EFI_INCOMPATIBLE_VERSION = EFI_ERROR_CODE(25);
const EFI_STATUS EFI_SECURITY_VIOLATION = EFI_ERROR_CODE(26);
const EFI_STATUS EFI_CRC_ERROR = EFI_ERROR_CODE(27);
const EFI_STATUS EFI_END_OF_MEDIA = EFI_ERROR_CODE(28);
const EFI_STATUS EFI_END_OF_FILE = EFI_ERROR_CODE(31);
const EFI_STATUS EFI_INVALID_LANGUAGE = EFI_ERROR_CODE(32);
const EFI_STATUS EFI_COMPROMISED_DATA = EFI_ERROR_CODE(33);

#define EFI_PAGE_SIZE 4096

enum EFI_MEMORY_TYPE {
	EfiReservedMemoryType,
	EfiLoaderCode,
	EfiLoaderData,
	EfiBootServicesCode,
	EfiBootServicesData,
	EfiRuntimeServicesCode,
	EfiRuntimeServicesData,
	EfiConventionalMemory,
	EfiUnusableMemory,
	EfiACPIReclaimMemory,
	EfiACPIMemoryNVS,
	EfiMemoryMappedIO,
	EfiMemoryMappedIOPortSpace,
	EfiPalCode,
	EfiPersistentMemory,
	EfiUnacceptedMemoryType,
	EfiMaxMemoryType
};

// Memory attributes of a memory map entry.
#define EFI_MEMORY_UC 0x0000000000000001ULL
#define EFI_MEMORY_WC 0x0000000000000002ULL
#define EFI_MEMORY_WT 0x0000000000000004ULL
#define EFI_MEMORY_WB 0x0000000000000008ULL
#define EFI_MEMORY_UCE 0x0000000000000010ULL
#define EFI_MEMORY_WP 0x0000000000001000ULL
#define EFI_MEMORY_RP 0x0000000000002000ULL
#define EFI_MEMORY_XP 0x0000000000004000ULL
#define EFI_MEMORY_NV 0x0000000000008000ULL
#define EFI_MEMORY_MORE_RELIABLE 0x0000000000010000ULL
#define EFI_MEMORY_RO 0x0000000000020000ULL
#define EFI_MEMORY_SP 0x0000000000040000ULL
#define EFI_MEMORY_CPU_CRYPTO 0x0000000000080000ULL
#define EFI_MEMORY_RUNTIME 0x8000000000000000ULL

// One entry of the memory map. The firmware's entries may be larger than
// this record: they lie DescriptorSize bytes apart, as GetMemoryMap reports.
struct EFI_MEMORY_DESCRIPTOR {
	UINT32 Type;
	EFI_PHYSICAL_ADDRESS PhysicalStart;
	EFI_VIRTUAL_ADDRESS VirtualStart;
	UINT64 NumberOfPages;
	UINT64 Attribute;
};

typedef EFI_MEMORY_DESCRIPTOR efi_memory_descriptor;

static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40,
	"EFI_MEMORY_DESCRIPTOR is 40 bytes");
static_assert(__builtin_offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8,
	"EFI_MEMORY_DESCRIPTOR.PhysicalStart is at 8");

struct EFI_TIME {
	UINT16 Year;
	UINT8 Month;
	UINT8 Day;
	UINT8 Hour;
	UINT8 Minute;
	UINT8 Second;
	UINT8 Pad1;
	UINT32 Nanosecond;
	INT16 TimeZone;
	UINT8 Daylight;
	UINT8 Pad2;
};

struct EFI_TIME_CAPABILITIES {
	UINT32 Resolution;
	UINT32 Accuracy;
	BOOLEAN SetsToZero;
};

// Generic device path node; a device path is a sequence of these.
struct EFI_DEVICE_PATH_PROTOCOL {
	UINT8 Type;
	UINT8 SubType;
	UINT8 Length[2];
};

#endif
