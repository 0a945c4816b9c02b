// The other processors: discovery in the ACPI MADT, their stacks and the
// local APIC before the hand-off, their start at its end, and their
// safe-mode options.

#include "smp.h"

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/safe_mode_options.h>

#include "acpi.h"
#include <efi/arch/x86_64/smp_start.h>
#include <generic/machine_menus.h>
#include "efi_platform.h"
#include "mmu.h"

namespace {

// the MADT: the table header, the local APIC's address and flags, then
// entries of (type, length, ...)
const size_t kMadtLocalApicAddress = 36;
// The entries follow the 36-byte header, the 4-byte APIC address and 4 bytes of flags: 36 + 4 + 4
// = 44.
const size_t kMadtEntries = 44;
const size_t kMadtEntryHeader = 2;

const uint8 kMadtLocalApic = 0;
const size_t kLocalApicEntryLength = 8;
const size_t kLocalApicId = 3;
const size_t kLocalApicFlags = 4;
const uint8 kLocalApicEnabled = 1 << 0;

const uint8 kMadtIOApic = 1;
const size_t kIOApicEntryLength = 8;
const size_t kIOApicAddress = 4;


uint32
read_uint32(const uint8* bytes)
{
	uint32 value;
	// Entry lengths are arbitrary byte counts, so a field may be unaligned; it is copied rather
	// than read through a uint32 pointer.
	memcpy(&value, bytes, sizeof(value));
	return value;
}


void
set_single_processor()
{
	// The zero APIC address is what later makes smp_init_other_cpus() return before it maps the
	// APIC or allocates stacks.
	gKernelArgs.cpu_count = 1;
	gKernelArgs.apic_physical = 0;
	gKernelArgs.ioapic_physical = 0;
}


bool
is_recorded(uint32 apicId)
{
	for (uint32 i = 0; i < gKernelArgs.cpu_count; i++) {
		if (gKernelArgs.cpu_apic_ids[i] == apicId)
			return true;
	}
	return false;
}


void
record_processor(uint32 index, uint32 apicId)
{
	gKernelArgs.cpu_apic_ids[index] = apicId;
	gKernelArgs.cpu_apic_versions[index] = SMP_APIC_VERSION;
}


// What the walk found beyond the recorded processors.
struct madt_walk {
	// Counts every enabled entry, including the boot processor, repeated ids and dropped ones, so
	// 0 means the table named no usable processor at all.
	uint32 enabled;
	uint32 dropped;
	bool bootFound;
	bool ioApicFound;
};


void
read_local_apic(const uint8* entry, uint32 bootApicId, madt_walk& walk)
{
	if ((entry[kLocalApicFlags] & kLocalApicEnabled) == 0)
		return;
	walk.enabled++;

	uint32 apicId = entry[kLocalApicId];
	// Tested before the duplicate check: the boot processor already sits at index 0, so its own
	// entry would otherwise be logged as a repeat.
	if (apicId == bootApicId) {
		walk.bootFound = true;
		return;
	}
	// a processor started twice would be reset under the kernel's feet
	if (is_recorded(apicId)) {
		dprintf("smp: MADT lists APIC id %u twice; the second is left out\n",
			apicId);
		return;
	}
	// The count is also the next free index, so this bound keeps record_processor() inside the
	// arrays.
	if (gKernelArgs.cpu_count >= SMP_MAX_CPUS) {
		walk.dropped++;
		return;
	}
	record_processor(gKernelArgs.cpu_count++, apicId);
}


void
read_io_apic(const uint8* entry, madt_walk& walk)
{
	// The kernel arguments hold one I/O APIC address; the first entry sets it and later ones are
	// ignored.
	if (walk.ioApicFound)
		return;
	walk.ioApicFound = true;
	gKernelArgs.ioapic_physical = read_uint32(entry + kIOApicAddress);
}


// An entry shorter than its type's fields is passed over; true when it
// was read.
bool
entry_fits(const uint8* entry, size_t offset, size_t needed)
{
	if (entry[1] >= needed)
		return true;
	dprintf("smp: MADT entry of type %u at offset %lu is %u bytes, too "
		"short; passed over\n", entry[0], (unsigned long)offset, entry[1]);
	return false;
}


void
walk_entries(const uint8* table, uint32 tableLength, uint32 bootApicId,
	madt_walk& walk)
{
	size_t offset = kMadtEntries;
	// The offset never passes tableLength, so the unsigned subtraction cannot wrap: the caller
	// ensures at least 44 bytes, and each step is checked against what remains. A 60-byte table
	// with two 8-byte entries is read at 44 and 52 and ends at 60.
	while (tableLength - offset >= kMadtEntryHeader) {
		const uint8* entry = table + offset;
		uint8 length = entry[1];
		// A length of 0 would keep the walk on the same entry forever, and one beyond the
		// remaining bytes would read past the table.
		if (length < kMadtEntryHeader || length > tableLength - offset) {
			dprintf("smp: MADT entry at offset %lu has length %u, the table "
				"%u bytes; the walk ends there\n", (unsigned long)offset,
				length, tableLength);
			return;
		}

		if (entry[0] == kMadtLocalApic) {
			if (entry_fits(entry, offset, kLocalApicEntryLength))
				read_local_apic(entry, bootApicId, walk);
		} else if (entry[0] == kMadtIOApic) {
			if (entry_fits(entry, offset, kIOApicEntryLength))
				read_io_apic(entry, walk);
		}
		// Other entry types, and those too short for their fields, are stepped over by their own
		// length.
		offset += length;
	}
}

}	// namespace


void
smp_read_madt(const void* table, size_t length, uint32 bootApicId)
{
	const uint8* bytes = (const uint8*)table;
	// The table's own length field, at offset 4, is read only when a whole header is readable;
	// otherwise 0 makes the next check reject the table.
	uint32 tableLength = length >= sizeof(acpi_descriptor_header)
		? read_uint32(bytes + 4) : 0;
	if (tableLength < kMadtEntries || tableLength > length) {
		dprintf("smp: MADT of %u bytes (%lu readable) is not used\n",
			tableLength, (unsigned long)length);
		set_single_processor();
		return;
	}

	gKernelArgs.apic_physical = read_uint32(bytes + kMadtLocalApicAddress);
	gKernelArgs.ioapic_physical = 0;
	// the boot processor is index 0, wherever the table lists it
	gKernelArgs.cpu_count = 1;
	// Recorded before the walk, so that is_recorded() and the capacity check already account for
	// the boot processor.
	record_processor(0, bootApicId);

	madt_walk walk = {};
	walk_entries(bytes, tableLength, bootApicId, walk);

	// This also discards the local APIC address and any I/O APIC stored above.
	if (walk.enabled == 0) {
		dprintf("smp: MADT lists no enabled processor\n");
		set_single_processor();
		return;
	}
	if (!walk.bootFound) {
		dprintf("smp: the boot processor (APIC id %u) is not in the MADT\n",
			bootApicId);
	}
	if (walk.dropped > 0) {
		dprintf("smp: %u processors beyond the %d the kernel takes are left "
			"out\n", walk.dropped, SMP_MAX_CPUS);
	}
	dprintf("smp: %u processors, local APIC at %#x, I/O APIC at %#x\n",
		gKernelArgs.cpu_count, gKernelArgs.apic_physical,
		gKernelArgs.ioapic_physical);
}


void
smp_init()
{
	if (!arch_smp_has_apic())
		return;

	const acpi_descriptor_header* madt = acpi_find_table("APIC");
	if (madt == NULL) {
		set_single_processor();
		return;
	}
	smp_read_madt(madt, madt->length, arch_smp_boot_apic_id());
}


void
smp_init_other_cpus()
{
	// Disabling SMP alone keeps the local APIC, so it is still mapped and its timer set up;
	// disabling the APIC also clears its address and ends the work at the check below.
	if (get_safemode_boolean(SAFE_MODE_OPTION_DISABLE_SMP, false))
		gKernelArgs.cpu_count = 1;
	if (get_safemode_boolean(SAFE_MODE_OPTION_DISABLE_APIC, false)) {
		gKernelArgs.cpu_count = 1;
		gKernelArgs.apic_physical = 0;
	}
	if (gKernelArgs.apic_physical == 0)
		return;

	gKernelArgs.apic = (void*)(addr_t)mmu_map_physical_memory(
		gKernelArgs.apic_physical, kPageSize, 0);
	arch_smp_init_apic_timer();

	if (gKernelArgs.cpu_count <= 1)
		return;
	if (!arch_smp_allocate_trampoline()) {
		dprintf("smp: no memory below 1 MiB for the start-up code; only the "
			"boot processor is started\n");
		// With the count back at 1, smp_boot_other_cpus() does nothing.
		gKernelArgs.cpu_count = 1;
		return;
	}

	// Index 0 is left out because the boot processor's stack is allocated separately, in
	// allocate_boot_stack().
	for (uint32 i = 1; i < gKernelArgs.cpu_count; i++) {
		void* stack = NULL;
		if (platform_allocate_region(&stack, SMP_KERNEL_STACK_SIZE, 0, false)
				!= STATUS_OK) {
			panic("Unable to allocate AP stack");
		}
		memset(stack, 0, SMP_KERNEL_STACK_SIZE);
		uint64 kernelAddress;
		// The stack is cleared through its loader address, but the processor will run on the
		// kernel's page tables, so the kernel address is what gets stored. This first conversion
		// also assigns that address.
		platform_bootloader_address_to_kernel_address(stack, &kernelAddress);
		gKernelArgs.cpu_kernel_stacks[i]
			= addr_range{ kernelAddress, SMP_KERNEL_STACK_SIZE };
	}
}


void
smp_boot_other_cpus(uint32 pageRoot, uint64 kernelEntry, uint64 kernelArgs)
{
	if (gKernelArgs.cpu_count > 1)
		arch_smp_boot_other_cpus(pageRoot, kernelEntry, kernelArgs);
}


void
smp_add_safemode_menus(Menu* menu)
{
	machine_processors processors = {};
	// These are the values found at discovery; the safe-mode choices change them only later, in
	// smp_init_other_cpus().
	processors.count = gKernelArgs.cpu_count;
	processors.ioapic = gKernelArgs.ioapic_physical != 0;
	processors.localApic = gKernelArgs.apic_physical != 0;
	// the features are asked for only where they would be listed
	processors.x2apic = processors.localApic && arch_smp_has_x2apic();
	processors.smepOrSmap = processors.localApic
		&& arch_smp_has_smep_or_smap();
	machine_add_processor_items(menu, processors);
}
