// The ACPI root and the table lookup on synthetic tables: which RSDP and
// root table are trusted, and which tables a lookup returns.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/acpi.h>
#include <efi/timer.h>
#include <generic/debug_log.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

const EFI_GUID kAcpi20GUID = { 0x8868e871, 0xe4f1, 0x11d3,
	{ 0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81 } };
// the ACPI 1.0 table, which the loader does not look at
const EFI_GUID kAcpi10GUID = { 0xeb9d2d30, 0x2d88, 0x11d3,
	{ 0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d } };

const size_t kHeaderSize = sizeof(acpi_descriptor_header);


uint8
byte_sum(const void* data, size_t length)
{
	// Eight bits on purpose: the sum wraps at 256, and a valid table sums to 0.
	uint8 sum = 0;
	for (size_t i = 0; i < length; i++)
		sum += ((const uint8*)data)[i];
	return sum;
}


void
seal(acpi_descriptor_header* table)
{
	// The checksum is part of the sum, so it is cleared first. If the other bytes sum to 0xf0, it
	// becomes 0x10 and the total wraps to 0. The sum covers table->length bytes, so seal again
	// after changing the length or any byte within it.
	table->checksum = 0;
	table->checksum = -byte_sum(table, table->length);
}


// A table of length bytes (at least its header) in low memory, sealed.
acpi_descriptor_header*
make_table(const char* signature, uint32 length)
{
	acpi_descriptor_header* table
		= (acpi_descriptor_header*)firmware_low_memory(length);
	memcpy(table->signature, signature, 4);
	table->length = length;
	table->revision = 1;
	memcpy(table->oem_id, "KELVO ", 6);
	seal(table);
	return table;
}


// A root table (RSDT: 4-byte entries, XSDT: 8-byte entries) listing the
// tables; a null table is a null entry.
acpi_descriptor_header*
make_root(const char* signature, acpi_descriptor_header* const* tables,
	int32 count)
{
	size_t entrySize = strcmp(signature, "XSDT") == 0 ? 8 : 4;
	// One entry in an RSDT gives 36 + 4 = 40 bytes, the length that the log line of a root case
	// expects.
	acpi_descriptor_header* root = make_table(signature,
		kHeaderSize + count * entrySize);
	for (int32 i = 0; i < count; i++) {
		// Held in 64 bits so that one copy serves both sizes: on a little-endian machine the first
		// 4 bytes are the low half. That is the whole address, as the tables lie in low memory.
		uint64 address = (addr_t)tables[i];
		memcpy((uint8*)root + kHeaderSize + i * entrySize, &address,
			entrySize);
	}
	// make_table() sealed the root before its entries were written, so the checksum has to be made
	// anew.
	seal(root);
	return root;
}


acpi_rsdp*
make_rsdp(uint8 revision, acpi_descriptor_header* rsdt,
	acpi_descriptor_header* xsdt)
{
	acpi_rsdp* rsdp = (acpi_rsdp*)firmware_low_memory(sizeof(acpi_rsdp));
	memcpy(rsdp->signature, "RSD PTR ", 8);
	memcpy(rsdp->oem_id, "KELVO ", 6);
	rsdp->revision = revision;
	// Fits in 32 bits because the tables come from low memory. A null table gives address 0.
	rsdp->rsdt_address = (uint32)(addr_t)rsdt;
	rsdp->length = sizeof(acpi_rsdp);
	rsdp->xsdt_address = (addr_t)xsdt;
	// The basic checksum covers the first 20 bytes, the extended one the whole structure including
	// the basic one, so this order matters. Neither field is cleared first, so both have to be
	// zero in the memory handed out.
	rsdp->checksum = -byte_sum(rsdp, 20);
	rsdp->extended_checksum = -byte_sum(rsdp, sizeof(acpi_rsdp));
	return rsdp;
}


// The log from a position taken earlier with debug_log_position(), so that lines of earlier cases
// do not count.
const char*
log_since(size_t position)
{
	return platform_debug_get_log_buffer(NULL) + position;
}


bool
logged(size_t position, const char* text)
{
	return strstr(log_since(position), text) != NULL;
}


// Which root a lookup goes through: the APIC table is listed in the RSDT
// and a different one in the XSDT.
struct AcpiMachine {
	acpi_descriptor_header* rsdtApic;
	acpi_descriptor_header* xsdtApic;
	acpi_descriptor_header* rsdt;
	acpi_descriptor_header* xsdt;

	AcpiMachine()
	{
		rsdtApic = make_table("APIC", 60);
		xsdtApic = make_table("APIC", 60);
		// The address of a single pointer serves as a list of one entry, so the APIC tables have
		// to exist before the roots.
		rsdt = make_root("RSDT", &rsdtApic, 1);
		xsdt = make_root("XSDT", &xsdtApic, 1);
	}
};

enum RootUsed { kNoRoot, kRsdt, kXsdt };

// How an RSDP (and the tables behind it) is broken.
enum Damage {
	kIntact,
	kBasicChecksum,
	kExtendedChecksum,
	kShortLength,
	kXsdtSignature,
	kNoXsdt,
	kRsdtSignature,
	kNoRsdt,
	kRootChecksum,
	kRootTruncated,
	kRootHuge,
};

struct RootCase {
	const char* name;
	uint8 revision;
	Damage damage;
	RootUsed used;
	// Text that acpi_init() must log for this case; it shows that the root was refused for the
	// intended reason and not for another.
	const char* logLine;
};

const RootCase kRootCases[] = {
	{ "revision 0 uses the RSDT", 0, kIntact, kRsdt,
		"acpi: found valid RSDT at" },
	{ "revision 2 uses the XSDT", 2, kIntact, kXsdt,
		"acpi: found valid XSDT at" },
	{ "revision 2 without an XSDT uses the RSDT", 2, kNoXsdt, kRsdt,
		"acpi: rsdt length: 40\n" },
	{ "a wrong XSDT signature falls back to the RSDT", 2, kXsdtSignature,
		kRsdt, "acpi: invalid extended system description table\n" },
	{ "bad basic checksum", 2, kBasicChecksum, kNoRoot,
		"acpi: rsdp failed basic checksum\n" },
	{ "bad extended checksum", 2, kExtendedChecksum, kNoRoot,
		"acpi: rsdp failed extended checksum\n" },
	{ "revision 2 RSDP of 20 bytes", 2, kShortLength, kNoRoot,
		"acpi: rsdp of revision 2 is only 20 bytes long\n" },
	{ "wrong RSDT signature", 0, kRsdtSignature, kNoRoot,
		"acpi: invalid root system description table\n" },
	{ "no RSDT", 0, kNoRsdt, kNoRoot, "acpi: couldn't map rsdt header\n" },
	{ "root with a bad checksum", 0, kRootChecksum, kNoRoot,
		"acpi: rsdt failed checksum validation\n" },
	{ "root shorter than its header", 2, kRootTruncated, kNoRoot,
		"acpi: XSDT length 20 out of bounds\n" },
	{ "root longer than any table", 0, kRootHuge, kNoRoot,
		"acpi: RSDT length 4294967295 out of bounds\n" },
};


acpi_rsdp*
damaged_rsdp(const RootCase& test, AcpiMachine& machine)
{
	// Damage to the tables comes before the RSDP is made, damage to the RSDP after it, because
	// make_rsdp() computes the checksums and would otherwise cover the damage up.
	switch (test.damage) {
		case kXsdtSignature:
			// Not sealed again, so the checksum is wrong as well. The expected log line shows that
			// the signature is judged first.
			memcpy(machine.xsdt->signature, "XSDX", 4);
			break;
		case kRsdtSignature:
			memcpy(machine.rsdt->signature, "RSDX", 4);
			break;
		case kRootChecksum:
			machine.rsdt->checksum++;
			break;
		case kRootTruncated:
			// Less than the 36 bytes of a table header.
			machine.xsdt->length = 20;
			break;
		case kRootHuge:
			machine.rsdt->length = 0xffffffff;
			break;
		default:
			break;
	}
	acpi_rsdp* rsdp = make_rsdp(test.revision,
		test.damage == kNoRsdt ? NULL : machine.rsdt,
		test.damage == kNoXsdt ? NULL : machine.xsdt);
	switch (test.damage) {
		case kBasicChecksum:
			// The sum becomes 1 instead of 0. This byte counts in the extended sum too, but the
			// expected message is that of the basic check, which comes first.
			rsdp->checksum++;
			break;
		case kExtendedChecksum:
			// Lies behind the first 20 bytes, so the basic checksum stays valid.
			rsdp->extended_checksum++;
			break;
		case kShortLength:
			rsdp->length = 20;
			// Lowering the length from 36 to 20 takes 16 from the byte sum. Adding 16 here brings
			// the sum back to 0, so that the length is the one thing wrong.
			rsdp->extended_checksum += sizeof(acpi_rsdp) - 20;
			break;
		default:
			break;
	}
	return rsdp;
}

}	// namespace


TEST(EFIAcpi, ChoosesTheRootTheRSDPLeadsTo)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kRootCases); i++) {
		const RootCase& test = kRootCases[i];
		test_set_context("%s", test.name);
		firmware_reset();
		AcpiMachine machine;
		acpi_rsdp* rsdp = damaged_rsdp(test, machine);
		// only the ACPI 2.0 entry counts
		firmware_add_configuration_table(kAcpi10GUID, make_rsdp(0,
			make_root("RSDT", NULL, 0), NULL));
		// Added after the ACPI 1.0 entry, whose RSDP is intact but leads to an empty RSDT. Had
		// that one been taken, no APIC would be found and gKernelArgs.acpi_rsdp would differ.
		firmware_add_configuration_table(kAcpi20GUID, rsdp);

		size_t position = debug_log_position();
		acpi_init();
		EXPECT_TRUE(logged(position, test.logLine));
		// Expected in the broken cases too, since none of them touches the RSDP's own signature.
		EXPECT_TRUE(logged(position, "acpi_init: found ACPI RSDP signature"));

		acpi_descriptor_header* apic = acpi_find_table("APIC");
		switch (test.used) {
			case kNoRoot:
				EXPECT_EQ((void*)apic, (void*)NULL);
				// The kernel is given no RSDP when the root behind it is refused, even if the RSDP
				// itself was intact.
				EXPECT_EQ(gKernelArgs.acpi_rsdp, 0);
				break;
			case kRsdt:
				EXPECT_EQ((void*)apic, (void*)machine.rsdtApic);
				EXPECT_EQ(gKernelArgs.acpi_rsdp, (addr_t)rsdp);
				break;
			case kXsdt:
				EXPECT_EQ((void*)apic, (void*)machine.xsdtApic);
				EXPECT_EQ(gKernelArgs.acpi_rsdp, (addr_t)rsdp);
				break;
		}
	}
}


TEST(EFIAcpi, TakesTheFirstValidRSDP)
{
	firmware_reset();
	AcpiMachine machine;
	acpi_rsdp* broken = make_rsdp(2, machine.rsdt, machine.xsdt);
	broken->checksum++;
	// Revision 0 leads to the RSDT's APIC, while the intact revision 2 entry added last would lead
	// to the XSDT's. The table found thus tells which RSDP was taken.
	acpi_rsdp* good = make_rsdp(0, machine.rsdt, NULL);
	// An entry with a null table must be passed over, not end the search.
	firmware_add_configuration_table(kAcpi20GUID, NULL);
	firmware_add_configuration_table(kAcpi20GUID, broken);
	firmware_add_configuration_table(kAcpi20GUID, good);
	firmware_add_configuration_table(kAcpi20GUID,
		make_rsdp(2, machine.rsdt, machine.xsdt));

	acpi_init();
	EXPECT_EQ(gKernelArgs.acpi_rsdp, (addr_t)good);
	EXPECT_EQ((void*)acpi_find_table("APIC"), (void*)machine.rsdtApic);

	// without a configuration table there is no ACPI
	firmware_reset();
	acpi_init();
	// The second acpi_init() must not keep the root found by the first.
	EXPECT_EQ(gKernelArgs.acpi_rsdp, 0);
	EXPECT_EQ((void*)acpi_find_table("APIC"), (void*)NULL);
}


// What the root lists is read only as far as its length says, and a table
// whose own length cannot be right is passed over.
TEST(EFIAcpi, LooksUpTablesBySignature)
{
	acpi_descriptor_header* facp = make_table("FACP", 100);
	acpi_descriptor_header* tooShort = make_table("APIC", 100);
	// One byte less than a header.
	tooShort->length = 35;
	acpi_descriptor_header* tooLong = make_table("APIC", 100);
	// One past the limit, which makes the 1048577 in the log line below. The memory behind it is
	// still 100 bytes, so the lookup must judge the length before it reads that far.
	tooLong->length = kAcpiMaxTableLength + 1;
	acpi_descriptor_header* apic = make_table("APIC", 44);
	acpi_descriptor_header* beyond = make_table("HPET", 56);
	// The usable APIC comes after a null entry and two unusable ones of the same signature, so the
	// lookup has to go on past them all.
	acpi_descriptor_header* const kTables[] = { facp, NULL, tooShort,
		tooLong, apic, beyond };

	const char* const kRoots[] = { "RSDT", "XSDT" };
	for (const char* rootName : kRoots) {
		test_set_context("%s", rootName);
		firmware_reset();
		acpi_descriptor_header* root = make_root(rootName, kTables, 6);
		// the last entry lies past the root's length
		size_t entrySize = strcmp(rootName, "XSDT") == 0 ? 8 : 4;
		// Cuts the list from six entries to five: an RSDT shrinks from 60 to 56 bytes, and (56 -
		// 36) / 4 = 5. The HPET's address is still in memory right behind the end, where a lookup
		// reading too far would find it.
		root->length -= entrySize;
		seal(root);
		firmware_add_configuration_table(kAcpi20GUID,
			strcmp(rootName, "XSDT") == 0 ? make_rsdp(2, NULL, root)
				: make_rsdp(0, root, NULL));
		acpi_init();

		// Taken after acpi_init(), so the lines checked come from the lookups.
		size_t position = debug_log_position();
		EXPECT_EQ((void*)acpi_find_table("APIC"), (void*)apic);
		EXPECT_TRUE(logged(position,
			"acpi: searching 5 entries for table 'APIC'\n"));
		EXPECT_TRUE(logged(position,
			"acpi: Looking for 'APIC'. Skipping 'FACP'\n"));
		EXPECT_TRUE(logged(position,
			"acpi: Looking for 'APIC'. Skipping 'null'\n"));
		EXPECT_TRUE(logged(position, "has length 35, skipped\n"));
		EXPECT_TRUE(logged(position, "has length 1048577, skipped\n"));
		EXPECT_EQ((void*)acpi_find_table("FACP"), (void*)facp);
		EXPECT_EQ((void*)acpi_find_table("HPET"), (void*)NULL);
	}

	// a root without entries
	firmware_reset();
	// This root is just its 36-byte header. It is valid, so the lookup reports an empty table.
	firmware_add_configuration_table(kAcpi20GUID,
		make_rsdp(0, make_root("RSDT", NULL, 0), NULL));
	acpi_init();
	size_t position = debug_log_position();
	EXPECT_EQ((void*)acpi_find_table("APIC"), (void*)NULL);
	EXPECT_TRUE(logged(position,
		"acpi: root system description table is empty\n"));
}


// The HPET's register address is the low half of the 64-bit address at
// offset 44 of its table; a table too short to hold it gives no HPET.
TEST(EFIAcpi, HPETAddress)
{
	struct {
		// The address takes up bytes 44 to 51, so 52 is the shortest length that holds it and 51
		// is one too short.
		uint32 length;
		uint64 address;
		uint32 physical;
	} const kCases[] = {
		{ 56, 0xfed00000, 0xfed00000 },
		{ 52, 0x1fed01000, 0xfed01000 },
		{ 51, 0xfed00000, 0 },
		{ 44, 0xfed00000, 0 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("length %u", (unsigned)kCases[i].length);
		firmware_reset();
		// Made with all 56 bytes and shortened afterwards: in the short cases the address is
		// really there, and only the length forbids using it.
		acpi_descriptor_header* hpet = make_table("HPET", 56);
		memcpy((uint8*)hpet + 44, &kCases[i].address, 8);
		hpet->length = kCases[i].length;
		seal(hpet);
		firmware_add_configuration_table(kAcpi20GUID,
			make_rsdp(0, make_root("RSDT", &hpet, 1), NULL));
		acpi_init();
		// A stale value, so that a 0 afterwards shows hpet_init() clearing the field and not just
		// leaving it.
		gKernelArgs.hpet_physical = 0x1234;

		hpet_init();
		EXPECT_EQ(gKernelArgs.hpet_physical, kCases[i].physical);
		// The pointer equals the physical address, so the registers are reached at the same
		// address at this stage.
		EXPECT_EQ((addr_t)gKernelArgs.hpet.Pointer(),
			(addr_t)kCases[i].physical);
	}

	firmware_reset();
	acpi_init();
	hpet_init();
	EXPECT_EQ(gKernelArgs.hpet_physical, 0);
	EXPECT_EQ((void*)gKernelArgs.hpet.Pointer(), (void*)NULL);
}
