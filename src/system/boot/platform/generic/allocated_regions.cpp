// The regions handed to the kernel, newest first, and the counter from which
// they receive kernel addresses when first converted.

#include "allocated_regions.h"

#include <new>

#include <boot/kernel_args.h>
#include <boot/platform.h>

// Keeps the handed-over memory regions in one linked list and translates between loader and kernel
// addresses with it. A region enters at the head with its kernel address or with 0;
// regions_loader_to_kernel replaces the 0 from an upward-moving counter when it first meets an
// address inside. The reverse lookup finds such a region only after that. Removing a region
// deletes its record alone, not the memory it describes.
static_assert(sizeof(allocated_region) == 32, "region records are 32 bytes");

static allocated_region* sRegions = NULL;
static uint64 sNextVirtualAddress = KERNEL_ADDRESS_WINDOW_START;


status_code
regions_add(uint64 paddr, uint64 size, uint64 vaddr)
{
	allocated_region* region = new(std::nothrow) allocated_region;
	if (region == NULL)
		return STATUS_NO_MEMORY;
	region->next = sRegions;
	region->vaddr = vaddr;
	region->paddr = paddr;
	region->size = size;
	sRegions = region;
	return STATUS_OK;
}


static inline bool
region_contains(uint64 base, uint64 size, uint64 address)
{
	// Subtracting the base instead of adding the size avoids overflow for ranges near the top of
	// the address space. The end is exclusive: base 0x1000 with size 0x1000 holds 0x1fff but not
	// 0x2000.
	return address >= base && address - base < size;
}


// Whether kernel addresses [start, start + size) are some region's already.
static bool
kernel_range_taken(uint64 start, uint64 size)
{
	for (allocated_region* region = sRegions; region != NULL;
			region = region->next) {
		if (region->vaddr == 0)
			continue;
		// Both directions are needed: the first test alone would miss a new range that begins
		// below a region and runs into it.
		if (region_contains(region->vaddr, region->size, start)
			|| region_contains(start, size, region->vaddr)) {
			return true;
		}
	}
	return false;
}


status_code
regions_add_allocation(uint64 block, uint64 size, void* wishedAddress,
	bool exactAddress)
{
	uint64 vaddr = !exactAddress && wishedAddress != NULL
		? (uint64)(addr_t)wishedAddress : 0;
	// Two images linked at the same address must not share kernel
	// addresses: the later one is placed where the counter says.
	if (vaddr != 0 && kernel_range_taken(vaddr, size)) {
		dprintf("regions: kernel address %#llx (%llu bytes) is taken; the "
			"region gets the next free one\n", (unsigned long long)vaddr,
			(unsigned long long)size);
		vaddr = 0;
	}
	return regions_add(block, size, vaddr);
}


allocated_region*
regions_find_to_free(void* address, uint64 size)
{
	allocated_region* region = regions_find_exact((addr_t)address, size);
	if (region == NULL)
		panic("platform_free_region: Unknown region to free??");
	return region;
}


allocated_region*
regions_find_exact(uint64 paddr, uint64 size)
{
	for (allocated_region* region = sRegions; region != NULL;
			region = region->next) {
		if (region->paddr == paddr && region->size == size)
			return region;
	}
	return NULL;
}


void
regions_remove(allocated_region* region)
{
	// Walking the links rather than the records lets the head be removed by the same assignment as
	// any other region. A region that is not in the list changes nothing.
	for (allocated_region** link = &sRegions; *link != NULL;
			link = &(*link)->next) {
		if (*link == region) {
			*link = region->next;
			delete region;
			return;
		}
	}
}


allocated_region*
regions_first()
{
	return sRegions;
}


// Ranges recorded directly in the kernel arguments (device registers) become
// regions, so that they get kernel addresses like everything else.
static void
drain_physical_allocated_ranges(uint64 physicalLimit)
{
	// The count is copied because the loop lowers the field for each range it moves. It ends at 0,
	// so a later conversion does not add the same ranges again.
	uint32 count = gKernelArgs.num_physical_allocated_ranges;
	for (uint32 i = 0; i < count; i++) {
		addr_range& range = gKernelArgs.physical_allocated_range[i];
		if (range.size > physicalLimit
			|| range.start > physicalLimit - range.size) {
			panic("Can't currently support more than 512GB of RAM!");
		}
		if (regions_add(range.start, range.size, 0) != STATUS_OK)
			panic("Couldn't add allocated region");
		range.start = 0;
		range.size = 0;
		gKernelArgs.num_physical_allocated_ranges--;
	}
}


status_code
regions_loader_to_kernel(void* address, uint64* result, uint64 physicalLimit)
{
	drain_physical_allocated_ranges(physicalLimit);

	uint64 loaderAddress = (addr_t)address;
	for (allocated_region* region = sRegions; region != NULL;
			region = region->next) {
		if (!region_contains(region->paddr, region->size, loaderAddress))
			continue;
		// The address is assigned once and kept, so later conversions in this region agree. With
		// paddr 0x5000 and vaddr 0xffffffff82000000, loader address 0x5010 becomes
		// 0xffffffff82000010.
		if (region->vaddr == 0)
			region->vaddr = get_next_virtual_address(region->size);
		*result = region->vaddr + (loaderAddress - region->paddr);
		return STATUS_OK;
	}
	return STATUS_ERROR;
}


status_code
regions_kernel_to_loader(uint64 address, void** result)
{
	for (allocated_region* region = sRegions; region != NULL;
			region = region->next) {
		if (region->vaddr == 0
			|| !region_contains(region->vaddr, region->size, address)) {
			continue;
		}
		*result = (void*)(addr_t)(region->paddr + (address - region->vaddr));
		return STATUS_OK;
	}
	return STATUS_ERROR;
}


uint64
get_next_virtual_address(size_t size)
{
	uint64 address = sNextVirtualAddress;
	// Rounding keeps the counter on a page boundary: with 4096-byte pages, a size of 5000 advances
	// it by 8192.
	sNextVirtualAddress += ROUNDUP(size, kPageSize);
	return address;
}


uint64
get_current_virtual_address()
{
	return sNextVirtualAddress;
}
