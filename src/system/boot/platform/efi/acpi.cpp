// The ACPI root tables: the RSDP from the firmware's configuration table,
// the root table it points to, and the lookup of tables by signature. The
// firmware's tables are outside input: every length is checked before the
// bytes it covers are read, and a root that fails a check is not used.

#include "acpi.h"

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

#include "efi_platform.h"

namespace {

// the ACPI 2.0 table of the configuration table:
// {8868E871-E4F1-11D3-BC22-0080C73C8881}
const EFI_GUID kAcpi20TableGUID = { 0x8868e871, 0xe4f1, 0x11d3,
	{ 0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81 } };

const char kRsdpSignature[8] = { 'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ' };
const size_t kRsdpBasicLength = 20;

// the root in use, and the size of its entries: 32-bit (RSDT) or 64-bit
// (XSDT) addresses
acpi_descriptor_header* sAcpiRoot = NULL;
size_t sRootEntrySize = 0;


uint8
byte_sum(const void* data, size_t length)
{
	const uint8* bytes = (const uint8*)data;
	uint8 sum = 0;
	for (size_t i = 0; i < length; i++)
		sum += bytes[i];
	return sum;
}


bool
has_signature(const acpi_descriptor_header* table, const char* signature)
{
	return memcmp(table->signature, signature, ACPI_SIGNATURE_LENGTH) == 0;
}


bool
rsdp_is_valid(const acpi_rsdp* rsdp)
{
	if (byte_sum(rsdp, kRsdpBasicLength) != 0) {
		dprintf("acpi: rsdp failed basic checksum\n");
		return false;
	}
	if (rsdp->revision == 0)
		return true;
	// the extended fields are only there when the RSDP says it holds them
	if (rsdp->length < sizeof(acpi_rsdp)) {
		dprintf("acpi: rsdp of revision %d is only %u bytes long\n",
			(int)rsdp->revision, (unsigned)rsdp->length);
		return false;
	}
	if (byte_sum(rsdp, sizeof(acpi_rsdp)) != 0) {
		dprintf("acpi: rsdp failed extended checksum\n");
		return false;
	}
	return true;
}


// The root table the RSDP leads to, before its length and checksum are
// checked: the XSDT when there is a valid one, else the RSDT.
acpi_descriptor_header*
root_table_of(const acpi_rsdp* rsdp, bool* _extended)
{
	*_extended = false;
	if (rsdp->revision != 0 && rsdp->xsdt_address != 0) {
		acpi_descriptor_header* xsdt
			= (acpi_descriptor_header*)(addr_t)rsdp->xsdt_address;
		if (has_signature(xsdt, "XSDT")) {
			*_extended = true;
			return xsdt;
		}
		dprintf("acpi: invalid extended system description table\n");
	}

	if (rsdp->rsdt_address == 0) {
		dprintf("acpi: couldn't map rsdt header\n");
		return NULL;
	}
	acpi_descriptor_header* rsdt
		= (acpi_descriptor_header*)(addr_t)rsdp->rsdt_address;
	if (!has_signature(rsdt, "RSDT")) {
		dprintf("acpi: invalid root system description table\n");
		return NULL;
	}
	dprintf("acpi: rsdt length: %u\n", (unsigned)rsdt->length);
	return rsdt;
}


bool
table_length_is_sane(const acpi_descriptor_header* table)
{
	return table->length >= sizeof(acpi_descriptor_header)
		&& table->length <= kAcpiMaxTableLength;
}


// Takes the root of this RSDP if it passes every check.
bool
use_rsdp(acpi_rsdp* rsdp)
{
	if (!rsdp_is_valid(rsdp))
		return false;

	dprintf("acpi: found rsdp at %p oem id: %.6s, rev %d\n", rsdp,
		rsdp->oem_id, (int)rsdp->revision);
	dprintf("acpi: rsdp points to rsdt at 0x%x\n",
		(unsigned)rsdp->rsdt_address);

	bool extended;
	acpi_descriptor_header* root = root_table_of(rsdp, &extended);
	if (root == NULL)
		return false;
	const char* name = extended ? "XSDT" : "RSDT";
	if (!table_length_is_sane(root)) {
		dprintf("acpi: %s length %u out of bounds\n", name,
			(unsigned)root->length);
		return false;
	}
	if (byte_sum(root, root->length) != 0) {
		dprintf("acpi: rsdt failed checksum validation\n");
		return false;
	}

	sAcpiRoot = root;
	sRootEntrySize = extended ? sizeof(uint64) : sizeof(uint32);
	dprintf("acpi: found valid %s at %p\n", name, root);
	gKernelArgs.acpi_rsdp = (addr_t)rsdp;
	return true;
}


// The entries' physical addresses lie unaligned after the 36-byte header.
acpi_descriptor_header*
root_entry(const acpi_descriptor_header* root, size_t entrySize, int32 index)
{
	const uint8* entries = (const uint8*)root + sizeof(acpi_descriptor_header);
	uint64 address = 0;
	memcpy(&address, entries + (size_t)index * entrySize, entrySize);
	return (acpi_descriptor_header*)(addr_t)address;
}

}	// namespace


void
acpi_init()
{
	sAcpiRoot = NULL;
	sRootEntrySize = 0;
	gKernelArgs.acpi_rsdp = 0;

	EFI_CONFIGURATION_TABLE* tables = kSystemTable->ConfigurationTable;
	for (UINTN i = 0; i < kSystemTable->NumberOfTableEntries; i++) {
		if (memcmp(&tables[i].VendorGuid, &kAcpi20TableGUID,
				sizeof(EFI_GUID)) != 0) {
			continue;
		}
		acpi_rsdp* rsdp = (acpi_rsdp*)tables[i].VendorTable;
		if (rsdp == NULL)
			continue;
		if (memcmp(rsdp->signature, kRsdpSignature, sizeof(kRsdpSignature))
				== 0) {
			dprintf("acpi_init: found ACPI RSDP signature at %p\n", rsdp);
		}
		if (use_rsdp(rsdp))
			return;
	}
}


acpi_descriptor_header*
acpi_find_table(const char* signature)
{
	acpi_descriptor_header* root = sAcpiRoot;
	if (root == NULL)
		return NULL;

	// the root's length was checked when it was taken
	int32 count = (int32)((root->length - sizeof(acpi_descriptor_header))
		/ sRootEntrySize);
	if (count <= 0) {
		dprintf("acpi: root system description table is empty\n");
		return NULL;
	}

	dprintf("acpi: searching %d entries for table '%.4s'\n", (int)count,
		signature);
	for (int32 i = 0; i < count; i++) {
		acpi_descriptor_header* table = root_entry(root, sRootEntrySize, i);
		if (table == NULL) {
			dprintf("acpi: Looking for '%.4s'. Skipping '%.4s'\n", signature,
				"null");
			continue;
		}
		if (!has_signature(table, signature)) {
			dprintf("acpi: Looking for '%.4s'. Skipping '%.4s'\n", signature,
				table->signature);
			continue;
		}
		if (!table_length_is_sane(table)) {
			dprintf("acpi: '%.4s' @ %p has length %u, skipped\n", signature,
				table, (unsigned)table->length);
			continue;
		}
		dprintf("acpi: Found '%.4s' @ %p\n", signature, table);
		return table;
	}
	return NULL;
}
