#ifndef KELVO_PLATFORM_ALLOCATED_REGIONS_H
#define KELVO_PLATFORM_ALLOCATED_REGIONS_H

// The list of memory regions the loader hands to the kernel, with their
// lazily assigned kernel virtual addresses. Pure bookkeeping, shared by the
// EFI and the host platform: each platform gets the memory, this list
// remembers it.

#include <system/defs.h>

#define KERNEL_AREA_BASE 0xffffffff80000000ULL
#define KERNEL_ADDRESS_WINDOW_START 0xffffffff82000000ULL

struct allocated_region {
	allocated_region* next;
	uint64 vaddr;
	uint64 paddr;
	uint64 size;
};

// Prepends a region; vaddr 0 means "assigned on first conversion".
// STATUS_NO_MEMORY when the record cannot be allocated.
status_code regions_add(uint64 paddr, uint64 size, uint64 vaddr);

// Records a block a platform has just allocated in platform_allocate_region:
// a wished-for address given without exactAddress becomes the region's
// kernel address, unless another region has kernel addresses there already;
// the region then gets its kernel address on first conversion, as one
// without a wish. STATUS_NO_MEMORY when the record cannot be allocated (the
// caller then gives the block back).
status_code regions_add_allocation(uint64 block, uint64 size,
	void* wishedAddress, bool exactAddress);

// The region with exactly this address and size, or null.
allocated_region* regions_find_exact(uint64 paddr, uint64 size);

// The region platform_free_region is asked to free: the address and the size
// must both match, else the loader stops.
allocated_region* regions_find_to_free(void* address, uint64 size);

// Unlinks and deletes a region found above.
void regions_remove(allocated_region* region);

allocated_region* regions_first();

// Loader address to kernel address: first moves the kernel arguments'
// physical-allocated ranges into the list (a range ending above
// physicalLimit panics), then assigns the region a kernel address if it has
// none. STATUS_ERROR when the address lies in no region.
status_code regions_loader_to_kernel(void* address, uint64* result,
	uint64 physicalLimit);

// Kernel address to loader address; regions without a kernel address never
// match. STATUS_ERROR when none matches.
status_code regions_kernel_to_loader(uint64 address, void** result);

uint64 get_next_virtual_address(size_t size);
uint64 get_current_virtual_address();

#endif
