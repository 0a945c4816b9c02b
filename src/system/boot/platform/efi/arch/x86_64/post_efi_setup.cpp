// After ExitBootServices: the kernel's physical memory lists from the final
// memory map, the runtime services' address map and the last control
// register. Nothing here may call a boot service.

#include <boot/kernel_args.h>
#include <efi/efi_platform.h>
#include <efi/memory_map.h>
#include <efi/mmu.h>

#include "cpu_control.h"

// memory below 1 MiB is left to the firmware and the other processors'
// start-up code
static const uint64 kLowMemoryEnd = 0x100000;


static bool
is_usable_type(uint32 type)
{
	switch (type) {
		case EfiLoaderCode:
		case EfiLoaderData:
		case EfiBootServicesCode:
		case EfiBootServicesData:
		case EfiConventionalMemory:
			return true;
		default:
			return false;
	}
}


static void
add_usable_entry(const efi_memory_descriptor& entry)
{
	uint64 start = entry.PhysicalStart;
	uint64 end = MemoryMap::EntryEnd(entry);
	uint64 base = max_c(start, kLowMemoryEnd);
	uint64 top = min_c(end, (uint64)EFI_PHYSICAL_MEMORY_LIMIT);
	uint64 kept = top > base ? top - base : 0;
	gKernelArgs.ignored_physical_memory += (end - start) - kept;
	if (kept == 0)
		return;
	insert_physical_memory_range(base, kept);
	if (entry.Type == EfiLoaderData)
		insert_physical_allocated_range(base, kept);
}


void
arch_mmu_post_efi_setup(size_t mapSize, efi_memory_descriptor* map,
	size_t descriptorSize, uint32 descriptorVersion)
{
	MemoryMap memoryMap(map, mapSize, descriptorSize);
	memoryMap.ReportSkippedEntries();

	gKernelArgs.num_physical_memory_ranges = 0;
	for (size_t i = 0; i < memoryMap.Count(); i++) {
		efi_memory_descriptor* entry
			= (efi_memory_descriptor*)memoryMap.EntryAt(i);
		if (entry == NULL)
			continue;
		if (is_usable_type(entry->Type))
			add_usable_entry(*entry);
		else if (entry->Type == EfiRuntimeServicesCode
			|| entry->Type == EfiRuntimeServicesData) {
			// the runtime services stay where they are, in the identity map
			entry->VirtualStart = entry->PhysicalStart;
		}
	}

	uint64 total = total_physical_memory();
	for (size_t i = 0; i < memoryMap.Count(); i++) {
		const efi_memory_descriptor* entry = memoryMap.EntryAt(i);
		if (entry != NULL && !is_usable_type(entry->Type)) {
			remove_physical_memory_range(entry->PhysicalStart,
				entry->NumberOfPages * EFI_PAGE_SIZE);
		}
	}
	gKernelArgs.ignored_physical_memory += total - total_physical_memory();

	sort_address_ranges(gKernelArgs.physical_memory_range,
		gKernelArgs.num_physical_memory_ranges);
	sort_address_ranges(gKernelArgs.physical_allocated_range,
		gKernelArgs.num_physical_allocated_ranges);
	sort_address_ranges(gKernelArgs.virtual_allocated_range,
		gKernelArgs.num_virtual_allocated_ranges);

	kRuntimeServices->SetVirtualAddressMap(mapSize, descriptorSize,
		descriptorVersion, map);

	arch_load_cr0(KERNEL_CR0);
}
