// The kernel's first page tables: all physical memory up to the mapped
// limit twice (identity-mapped for the loader's last steps, and in the
// kernel's physical window), and the kernel area page by page from the
// regions that have kernel addresses.

#include "page_tables.h"

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/memory_map.h>
#include <efi/mmu.h>
#include <generic/allocated_regions.h>

static const uint64 kMinimumMappedLimit = 4 * GIGABYTE;


static uint64*
new_table()
{
	uint64* table = (uint64*)mmu_allocate_page();
	memset(table, 0, kPageSize);
	return table;
}


static bool
is_mapped_type(uint32 type)
{
	switch (type) {
		case EfiLoaderCode:
		case EfiLoaderData:
		case EfiBootServicesCode:
		case EfiBootServicesData:
		case EfiRuntimeServicesCode:
		case EfiRuntimeServicesData:
		case EfiConventionalMemory:
		case EfiACPIReclaimMemory:
		case EfiACPIMemoryNVS:
		case EfiPersistentMemory:
			return true;
		default:
			return false;
	}
}


// The highest end of memory the kernel may touch, at least 4 GiB, in whole
// GiB.
static uint64
mapped_limit(const MemoryMap& map)
{
	uint64 limit = kMinimumMappedLimit;
	for (size_t i = 0; i < map.Count(); i++) {
		const efi_memory_descriptor* entry = map.EntryAt(i);
		if (entry != NULL && is_mapped_type(entry->Type))
			limit = max_c(limit, MemoryMap::EntryEnd(*entry));
	}
	if (limit > EFI_PHYSICAL_MEMORY_LIMIT)
		panic("Can't currently support more than 512GB of RAM!");
	return ROUNDUP(limit, GIGABYTE);
}


static void
map_physical_memory(uint64* pml4, uint64 limit)
{
	uint64* pdpt = new_table();
	pml4[PML4_IDENTITY_INDEX] = (addr_t)pdpt | PAGE_TABLE_FLAGS;
	pml4[PML4_WINDOW_INDEX] = (addr_t)pdpt | PAGE_TABLE_FLAGS;

	for (uint64 gigabyte = 0; gigabyte < limit / GIGABYTE; gigabyte++) {
		uint64* directory = new_table();
		pdpt[gigabyte] = (addr_t)directory | PAGE_TABLE_FLAGS;
		for (uint32 j = 0; j < PAGE_TABLE_ENTRIES; j++) {
			directory[j] = (gigabyte * GIGABYTE + j * LARGE_PAGE_SIZE)
				| PAGE_LARGE_PAGE_FLAGS;
		}
	}
}


// Kernel-area pages that belong to no region stay unmapped.
static void
map_kernel_area(uint64* pml4, uint64 areaSize)
{
	if (areaSize > KERNEL_AREA_MAPPABLE)
		panic("The kernel area is larger than 1 GiB!");

	uint64* pdpt = new_table();
	pml4[PML4_KERNEL_INDEX] = (addr_t)pdpt | PAGE_TABLE_FLAGS;
	uint64* directory = new_table();
	pdpt[PDPT_KERNEL_INDEX] = (addr_t)directory | PAGE_TABLE_FLAGS;

	uint64* pageTable = NULL;
	for (uint64 i = 0; i < areaSize / kPageSize; i++) {
		if (i % PAGE_TABLE_ENTRIES == 0) {
			pageTable = new_table();
			directory[i / PAGE_TABLE_ENTRIES] = (addr_t)pageTable
				| PAGE_TABLE_FLAGS;
		}
		void* loaderAddress;
		if (platform_kernel_address_to_bootloader_address(
				KERNEL_AREA_BASE + i * kPageSize, &loaderAddress)
				== STATUS_OK) {
			pageTable[i % PAGE_TABLE_ENTRIES] = (addr_t)loaderAddress
				| PAGE_KERNEL_PAGE_FLAGS;
		}
	}
}


// The top-level table is loaded into CR3 by 32-bit code as well (the other
// processors' start-up), so it lies below 4 GiB.
uint64
arch_mmu_generate_post_efi_page_tables(size_t mapSize,
	efi_memory_descriptor* map, size_t descriptorSize,
	uint32 descriptorVersion)
{
	void* root;
	if (mmu_allocate_region_below_4gb(&root, kPageSize) != STATUS_OK)
		panic("Failed to allocate PML4.");
	uint64* pml4 = (uint64*)root;
	memset(pml4, 0, kPageSize);
	gKernelArgs.page_root_physical = (uint32)(addr_t)pml4;
	uint64 rootVirtual = 0;
	platform_bootloader_address_to_kernel_address(pml4, &rootVirtual);
	gKernelArgs.page_root_virtual = rootVirtual;

	uint64 counter = get_current_virtual_address();
	uint64 areaSize = counter - KERNEL_AREA_BASE;
	gKernelArgs.virtual_allocated_range[0].start = KERNEL_AREA_BASE;
	gKernelArgs.virtual_allocated_range[0].size = areaSize;
	gKernelArgs.num_virtual_allocated_ranges = 1;
	gKernelArgs.kernel_virtual_end = ROUNDUP(counter, LARGE_PAGE_SIZE);

	MemoryMap memoryMap(map, mapSize, descriptorSize);
	map_physical_memory(pml4, mapped_limit(memoryMap));
	map_kernel_area(pml4, areaSize);
	return (addr_t)pml4;
}
