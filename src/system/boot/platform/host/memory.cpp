// Memory of the host platform: the heap block and the regions are anonymous
// mappings; the regions' kernel addresses come from the same bookkeeping as
// on the firmware, so later code sees identical kernel addresses.

#include <boot/platform.h>
#include <generic/allocated_regions.h>

#include "process.h"

static const size_t kHeapSize = 32 * 1024 * 1024;
static void* sHeapBase = NULL;


static void*
map_anonymous(size_t size)
{
	void* address = host_mmap(NULL, size, HOST_PROT_READ | HOST_PROT_WRITE,
		HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS, -1, 0);
	return address == HOST_MAP_FAILED ? NULL : address;
}


status_code
platform_init_heap(stage2_args* args, void** base, void** top)
{
	void* block = map_anonymous(kHeapSize);
	if (block == NULL)
		return STATUS_NO_MEMORY;
	sHeapBase = block;
	*base = block;
	*top = (char*)block + kHeapSize;
	return STATUS_OK;
}


void
platform_release_heap(stage2_args* args, void* base)
{
	if (base != sHeapBase)
		panic("Attempt to release heap with wrong base address!");
	host_munmap(sHeapBase, kHeapSize);
	sHeapBase = NULL;
}


// Regions are page-granular like firmware allocations; exact addresses are
// never asked for by generic code and are not offered here.
status_code
platform_allocate_region(void** address, size_t size, uint8 protection,
	bool exactAddress)
{
	if (exactAddress || size == 0)
		return STATUS_NO_MEMORY;
	void* block = map_anonymous(ROUNDUP(size, kPageSize));
	if (block == NULL)
		return STATUS_NO_MEMORY;
	if (regions_add_allocation((addr_t)block, size, *address, false)
			!= STATUS_OK) {
		host_munmap(block, ROUNDUP(size, kPageSize));
		return STATUS_NO_MEMORY;
	}
	*address = block;
	return STATUS_OK;
}


status_code
platform_free_region(void* address, size_t size)
{
	allocated_region* region = regions_find_to_free(address, size);
	host_munmap(address, ROUNDUP(size, kPageSize));
	regions_remove(region);
	return STATUS_OK;
}


// Host mappings lie far above any physical memory limit, so none applies.
status_code
platform_bootloader_address_to_kernel_address(void* address, uint64* result)
{
	return regions_loader_to_kernel(address, result, ~(uint64)0);
}


status_code
platform_kernel_address_to_bootloader_address(uint64 address, void** result)
{
	return regions_kernel_to_loader(address, result);
}
