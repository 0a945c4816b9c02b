#ifndef KELVO_EFI_ACPI_H
#define KELVO_EFI_ACPI_H

// The ACPI tables the firmware offers, found through the root table that
// acpi_init() chose. Tables are read where they lie: the firmware
// identity-maps them, and their memory is never released before the kernel
// takes over.

#include <system/defs.h>

#define ACPI_SIGNATURE_LENGTH 4

// The root system description pointer, which the firmware's configuration
// table points to.
struct acpi_rsdp {
	char signature[8];
	uint8 checksum;			// of the first 20 bytes
	char oem_id[6];
	uint8 revision;
	uint32 rsdt_address;
	// from revision 2 on
	uint32 length;
	uint64 xsdt_address;
	uint8 extended_checksum;	// of all 36 bytes
	uint8 reserved[3];
} KELVO_PACKED;

static_assert(sizeof(acpi_rsdp) == 36, "the RSDP is 36 bytes");

// The header every system description table starts with.
struct acpi_descriptor_header {
	char signature[ACPI_SIGNATURE_LENGTH];
	uint32 length;			// of the whole table, this header included
	uint8 revision;
	uint8 checksum;
	char oem_id[6];
	char oem_table_id[8];
	uint32 oem_revision;
	char creator_id[4];
	uint32 creator_revision;
} KELVO_PACKED;

static_assert(sizeof(acpi_descriptor_header) == 36,
	"the table header is 36 bytes");

// The largest table length believed; a table that claims more is skipped.
static const uint32 kAcpiMaxTableLength = 1024 * 1024;

// Finds the ACPI root through the firmware's configuration table; without
// a valid one, every lookup fails.
void acpi_init();

// The first table of the root whose signature is the given four characters,
// or null. A table returned has a length of at least its header and at
// most kAcpiMaxTableLength; what lies within that length is the caller's to
// check.
acpi_descriptor_header* acpi_find_table(const char* signature);

#endif
