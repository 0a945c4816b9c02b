// Memory while the firmware runs: everything comes from the firmware's page
// allocator, and the loader works on identity-mapped physical addresses.
// Memory for the kernel is allocated as regions, which receive kernel
// addresses when first converted.

#include "mmu.h"

#include <assert.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <generic/allocated_regions.h>

#include "efi_platform.h"

// the loader heap: 32 MiB, taken from the firmware and not a region
static const UINTN kHeapPages = 0x2000;
static EFI_PHYSICAL_ADDRESS staging = 0;


static UINTN
pages_for(size_t size)
{
	return ROUNDUP(size, kPageSize) / kPageSize;
}


status_code
platform_init_heap(stage2_args* args, void** base, void** top)
{
	EFI_PHYSICAL_ADDRESS block;
	if (kBootServices->AllocatePages(AllocateAnyPages, EfiLoaderData,
			kHeapPages, &block) != EFI_SUCCESS) {
		return STATUS_NO_MEMORY;
	}
	staging = block;
	*base = (void*)(addr_t)staging;
	*top = (void*)(addr_t)(staging + kHeapPages * kPageSize);
	return STATUS_OK;
}


// A second release of the same block is a wrong base as well: the block is
// forgotten once it has gone back to the firmware.
void
platform_release_heap(stage2_args* args, void* base)
{
	if (staging == 0 || (addr_t)base != staging)
		panic("Attempt to release heap with wrong base address!");
	kBootServices->FreePages(staging, kHeapPages);
	staging = 0;
}


// Takes the pages from the firmware and records them as a region; the
// caller's *address is the wished-for kernel address unless exactAddress.
static status_code
allocate_region(EFI_ALLOCATE_TYPE type, EFI_PHYSICAL_ADDRESS block,
	void** address, size_t size, bool exactAddress)
{
	if (size == 0)
		return STATUS_NO_MEMORY;

	UINTN pages = pages_for(size);
	if (kBootServices->AllocatePages(type, EfiLoaderData, pages, &block)
			!= EFI_SUCCESS) {
		return STATUS_NO_MEMORY;
	}
	if (block + pages * kPageSize > EFI_PHYSICAL_MEMORY_LIMIT)
		panic("Can't currently support more than 512GB of RAM!");

	if (regions_add_allocation(block, size, *address, exactAddress)
			!= STATUS_OK) {
		kBootServices->FreePages(block, pages);
		return STATUS_NO_MEMORY;
	}
	*address = (void*)(addr_t)block;
	return STATUS_OK;
}


// The protection is not used: until the hand-off the loader runs on the
// firmware's page tables.
status_code
platform_allocate_region(void** address, size_t size, uint8 protection,
	bool exactAddress)
{
	if (exactAddress)
		return allocate_region(AllocateAddress, (addr_t)*address, address,
			size, true);
	return allocate_region(AllocateAnyPages, 0, address, size, false);
}


status_code
mmu_allocate_region_below_4gb(void** address, size_t size)
{
	*address = NULL;
	return allocate_region(AllocateMaxAddress, EFI_32BIT_ADDRESS_LIMIT,
		address, size, false);
}


// A region's kernel address is never handed out again.
status_code
platform_free_region(void* address, size_t size)
{
	allocated_region* region = regions_find_to_free(address, size);
	EFI_STATUS status = kBootServices->FreePages((addr_t)address,
		pages_for(size));
	assert(status == EFI_SUCCESS);

	regions_remove(region);
	return STATUS_OK;
}


status_code
platform_bootloader_address_to_kernel_address(void* address, uint64* result)
{
	return regions_loader_to_kernel(address, result,
		EFI_PHYSICAL_MEMORY_LIMIT);
}


status_code
platform_kernel_address_to_bootloader_address(uint64 address, void** result)
{
	return regions_kernel_to_loader(address, result);
}


static addr_t
allocate_page(EFI_ALLOCATE_TYPE type, EFI_PHYSICAL_ADDRESS page)
{
	EFI_STATUS status = kBootServices->AllocatePages(type, EfiLoaderData, 1,
		&page);
	if (status != EFI_SUCCESS)
		panic("Unabled to allocate memory: %li", (long)status);
	return page;
}


addr_t
mmu_allocate_page()
{
	return allocate_page(AllocateAnyPages, 0);
}


addr_t
mmu_allocate_page_below_4gb()
{
	return allocate_page(AllocateMaxAddress, EFI_32BIT_ADDRESS_LIMIT);
}


// Callers store the result unchecked; a range that cannot be recorded gives
// STATUS_NO_MEMORY widened to 64 bits.
uint64
mmu_map_physical_memory(addr_t physicalAddress, size_t size, uint32 flags)
{
	addr_t start = ROUNDDOWN(physicalAddress, kPageSize);
	addr_t end = ROUNDUP(physicalAddress + size, kPageSize);
	if (insert_physical_allocated_range(start, end - start) != STATUS_OK)
		return (uint64)(int64)STATUS_NO_MEMORY;
	return physicalAddress;
}
