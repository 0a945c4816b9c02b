// ACPI tables as the firmware leaves them: the input's first byte holds
// options, the rest is the firmware's memory, which lies at kMemoryBase
// and starts with the RSDP the configuration table points to. The root is
// found, and the MADT and the HPET table are read, as the start-up does.
//
// The loader follows the tables' physical addresses as they stand, as the
// format has it: it cannot tell memory that is there from memory that is
// not. The machine an input describes therefore keeps every table the
// loader may follow (the roots the RSDP names and the tables they list)
// inside its memory, whole when its length is one the loader believes;
// inputs that describe other machines are passed over. The memory is the
// input up to its last page and ends at an unmapped page, so a read beyond
// it faults.

#include <string.h>

#include <boot/kernel_args.h>
#include <efi/acpi.h>
#include <efi/efi_platform.h>
#include <efi/smp.h>
#include <efi/timer.h>
#include <host/process.h>

#include "fuzz_target.h"

namespace {

// below 4 GiB for the RSDT's 32-bit entries, and away from the program,
// its heap and the 32-bit mappings
const addr_t kMemoryBase = 0x10000000;
// Linux's MAP_FIXED_NOREPLACE: nothing already there is replaced
const int kMapFixedNoReplace = 0x100000;

// the option bit that leaves the checksums as the input has them; without
// it they are made right, or hardly any input would get past the RSDP
const uint8 kKeepChecksums = 1 << 0;

// QEMU's boot processor
const uint32 kBootApicId = 0;

const EFI_GUID kAcpi20TableGUID = { 0x8868e871, 0xe4f1, 0x11d3,
	{ 0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81 } };

const size_t kHeaderSize = sizeof(acpi_descriptor_header);
const size_t kRsdpBasicLength = 20;
const size_t kTableChecksum = 9;

EFI_SYSTEM_TABLE sSystemTable;
EFI_CONFIGURATION_TABLE sConfigurationTable;


struct Memory {
	uint8* bytes;
	size_t size;
};


uint32
table_length(const uint8* table)
{
	return ((const acpi_descriptor_header*)table)->length;
}


void
seal(uint8* bytes, size_t length, size_t checksumOffset)
{
	bytes[checksumOffset] = 0;
	uint8 sum = 0;
	for (size_t i = 0; i < length; i++)
		sum += bytes[i];
	bytes[checksumOffset] = -sum;
}


bool
length_is_believed(uint32 length)
{
	return length >= kHeaderSize && length <= kAcpiMaxTableLength;
}


// The table at the physical address, or null when it does not lie in the
// memory.
uint8*
table_at(const Memory& memory, uint64 address)
{
	if (address < kMemoryBase
		|| address - kMemoryBase > memory.size - kHeaderSize) {
		return NULL;
	}
	size_t offset = address - kMemoryBase;
	uint8* table = memory.bytes + offset;
	uint32 length = table_length(table);
	if (length_is_believed(length) && length > memory.size - offset)
		return NULL;
	return table;
}


// Whether the root the RSDP names at address (none when 0) lies in the
// memory with every table it lists; it is sealed when asked to.
bool
root_lies_in(const Memory& memory, uint64 address, const char* signature,
	size_t entrySize, bool sealIt)
{
	if (address == 0)
		return true;
	uint8* root = table_at(memory, address);
	if (root == NULL)
		return false;
	uint32 length = table_length(root);
	// the loader takes no entry of a root that is not one
	if (memcmp(root, signature, ACPI_SIGNATURE_LENGTH) != 0
		|| !length_is_believed(length)) {
		return true;
	}
	for (size_t offset = kHeaderSize; offset + entrySize <= length;
			offset += entrySize) {
		uint64 entry = 0;
		memcpy(&entry, root + offset, entrySize);
		if (entry != 0 && table_at(memory, entry) == NULL)
			return false;
	}
	if (sealIt)
		seal(root, length, kTableChecksum);
	return true;
}


// Whether the input describes a machine (see above); its checksums are
// made right unless it asks to keep them.
bool
prepare_machine(const Memory& memory, bool sealIt)
{
	acpi_rsdp* rsdp = (acpi_rsdp*)memory.bytes;
	if (sealIt) {
		seal(memory.bytes, kRsdpBasicLength,
			__builtin_offsetof(acpi_rsdp, checksum));
		if (rsdp->revision != 0) {
			seal(memory.bytes, sizeof(acpi_rsdp),
				__builtin_offsetof(acpi_rsdp, extended_checksum));
		}
	}
	if (!root_lies_in(memory, rsdp->rsdt_address, "RSDT", sizeof(uint32),
			sealIt)) {
		return false;
	}
	return rsdp->revision == 0 || root_lies_in(memory, rsdp->xsdt_address,
		"XSDT", sizeof(uint64), sealIt);
}


// The firmware's memory at kMemoryBase with the input's bytes, zeros up to
// its last page, and an unmapped page after it; null when it cannot be had.
uint8*
map_memory(const uint8* data, size_t size, size_t* _mapped)
{
	size_t mapped = ROUNDUP(size, kPageSize);
	uint8* memory = (uint8*)host_mmap((void*)kMemoryBase, mapped + kPageSize,
		0, HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | kMapFixedNoReplace, -1, 0);
	if (memory != (uint8*)kMemoryBase)
		return NULL;
	if (host_mmap(memory, mapped, HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
			== HOST_MAP_FAILED) {
		host_munmap(memory, mapped + kPageSize);
		return NULL;
	}
	memcpy(memory, data, size);
	*_mapped = mapped;
	return memory;
}


void
read_tables()
{
	sConfigurationTable.VendorGuid = kAcpi20TableGUID;
	sConfigurationTable.VendorTable = (void*)kMemoryBase;
	sSystemTable.NumberOfTableEntries = 1;
	sSystemTable.ConfigurationTable = &sConfigurationTable;
	kSystemTable = &sSystemTable;

	acpi_init();
	const acpi_descriptor_header* madt = acpi_find_table("APIC");
	if (madt != NULL)
		smp_read_madt(madt, madt->length, kBootApicId);
	hpet_init();

	// what the kernel is handed must hold whatever the tables say
	if (gKernelArgs.cpu_count > SMP_MAX_CPUS
		|| (gKernelArgs.acpi_rsdp != 0 && gKernelArgs.acpi_rsdp != kMemoryBase))
		__builtin_trap();
}

}	// namespace


void
FuzzOneInput(const uint8* data, size_t size)
{
	// without memory there is no RSDP
	if (size < 2)
		return;
	size_t mapped;
	uint8* memory = map_memory(data + 1, size - 1, &mapped);
	if (memory == NULL) {
		host_write_string(HOST_STDERR, "fuzz: no firmware memory at its "
			"place\n");
		host_exit(1);
	}
	if (prepare_machine(Memory{ memory, mapped },
			(data[0] & kKeepChecksums) == 0)) {
		read_tables();
	}
	host_munmap(memory, mapped + kPageSize);
}
