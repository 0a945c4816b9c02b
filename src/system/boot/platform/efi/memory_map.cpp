// Checked access to the firmware's memory map.

#include "memory_map.h"

#include <boot/platform.h>

// Gives indexed access to the firmware's memory descriptors and withholds those with an unusable
// range. The constructor derives the entry count from the firmware's stride, EntryAt returns only
// entries that pass entry_fault, and ReportSkippedEntries logs the rest. The map keeps a pointer
// into the caller's buffer, which must outlive it.
static const char* const kTypeNames[] = {
	"EfiReservedMemoryType",
	"EfiLoaderCode",
	"EfiLoaderData",
	"EfiBootServicesCode",
	"EfiBootServicesData",
	"EfiRuntimeServicesCode",
	"EfiRuntimeServicesData",
	"EfiConventionalMemory",
	"EfiUnusableMemory",
	"EfiACPIReclaimMemory",
	"EfiACPIMemoryNVS",
	"EfiMemoryMappedIO",
	"EfiMemoryMappedIOPortSpace",
	"EfiPalCode",
	"EfiPersistentMemory",
};


const char*
memory_type_name(uint32 type)
{
	if (type >= sizeof(kTypeNames) / sizeof(kTypeNames[0]))
		return "unknown";
	return kTypeNames[type];
}


MemoryMap::MemoryMap(const void* entries, size_t size, size_t descriptorSize)
	:
	fEntries((const uint8*)entries),
	fSize(size),
	fDescriptorSize(descriptorSize),
	fCount(0)
{
	// The stride may exceed the struct, so entries are never indexed as an array of it. A zero or
	// odd stride leaves the count at 0.
	if (descriptorSize >= sizeof(efi_memory_descriptor)
		&& descriptorSize % 8 == 0) {
		fCount = size / descriptorSize;
	}
}


static const char*
entry_fault(const efi_memory_descriptor& entry)
{
	if (entry.NumberOfPages == 0)
		return "no pages";
	if (entry.PhysicalStart % EFI_PAGE_SIZE != 0)
		return "start not page-aligned";
	// This bound keeps EntryEnd from wrapping. At start 0xffffffffffffe000 one page is allowed; at
	// 0xfffffffffffff000 none is, as the end would wrap to 0.
	if (entry.NumberOfPages > (~entry.PhysicalStart) / EFI_PAGE_SIZE)
		return "end beyond 2^64";
	return NULL;
}


const efi_memory_descriptor*
MemoryMap::EntryAt(size_t index) const
{
	if (index >= fCount)
		return NULL;
	const efi_memory_descriptor* entry
		= (const efi_memory_descriptor*)(fEntries + index * fDescriptorSize);
	// Null can also mean a skipped entry, so loops must run to the count instead of stopping at
	// the first null.
	return entry_fault(*entry) == NULL ? entry : NULL;
}


uint64
MemoryMap::EntryEnd(const efi_memory_descriptor& entry)
{
	return entry.PhysicalStart + entry.NumberOfPages * EFI_PAGE_SIZE;
}


void
MemoryMap::ReportSkippedEntries() const
{
	if (!IsUsable()) {
		dprintf("efi: memory map with descriptor size %lu: no entries can "
			"be read\n", (unsigned long)fDescriptorSize);
		return;
	}
	for (size_t i = 0; i < fCount; i++) {
		// Read directly, because EntryAt would hide the very entries to be reported.
		const efi_memory_descriptor* entry
			= (const efi_memory_descriptor*)(fEntries + i * fDescriptorSize);
		const char* fault = entry_fault(*entry);
		if (fault != NULL) {
			dprintf("efi: memory map entry %lu skipped: %s (phys %#lx, "
				"pages %#lx)\n", (unsigned long)i, fault,
				(unsigned long)entry->PhysicalStart,
				(unsigned long)entry->NumberOfPages);
		}
	}
}


void
MemoryMap::Dump() const
{
	dprintf("System provided memory map:\n");
	for (size_t i = 0; i < fCount; i++) {
		const efi_memory_descriptor* entry = EntryAt(i);
		if (entry == NULL)
			continue;
		uint64 length = entry->NumberOfPages * EFI_PAGE_SIZE;
		dprintf("  phys: 0x%08lx-0x%08lx, virt: 0x%08lx-0x%08lx, type: %s "
			"(%#x), attr: %#lx\n", (unsigned long)entry->PhysicalStart,
			(unsigned long)(entry->PhysicalStart + length),
			(unsigned long)entry->VirtualStart,
			(unsigned long)(entry->VirtualStart + length),
			memory_type_name(entry->Type), entry->Type,
			(unsigned long)entry->Attribute);
	}
	ReportSkippedEntries();
}
