// TEMPORARY: so that the tree links; replaced by the region bookkeeping.

#include "allocated_regions.h"

#include <new>

static allocated_region* sRegions = NULL;

status_code
regions_add(uint64 paddr, uint64 size, uint64 vaddr)
{
	allocated_region* region = new(std::nothrow) allocated_region;
	if (region == NULL)
		return STATUS_NO_MEMORY;
	*region = { sRegions, vaddr, paddr, size };
	sRegions = region;
	return STATUS_OK;
}

allocated_region* regions_find_exact(uint64, uint64) { return NULL; }
void regions_remove(allocated_region*) {}
allocated_region* regions_first() { return sRegions; }
status_code regions_loader_to_kernel(void*, uint64*, uint64) { return STATUS_ERROR; }
status_code regions_kernel_to_loader(uint64, void**) { return STATUS_ERROR; }
uint64 get_next_virtual_address(size_t) { return 0; }
uint64 get_current_virtual_address() { return 0; }
