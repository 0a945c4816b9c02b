// The boot descriptor table the kernel and the other processors are
// entered with: flat 64-bit code and data segments for privilege 0 and 3.

#include "kernel_start.h"

#include <string.h>

#include <boot/platform.h>
#include <efi/mmu.h>

static const uint64 kBootDescriptors[BOOT_GDT_DESCRIPTORS] = {
	0,
	0x00af98000000ffffULL,	// kernel code: 64-bit, execute-only
	0x008f92000000ffffULL,	// kernel data: read/write
	0,						// no segment
	0x008ff2000000ffffULL,	// user data
	0x00aff8000000ffffULL,	// user code: 64-bit
};

uint64* gBootGDT = NULL;
gdt_register* gLongGDTR = NULL;


// The table and its register image share one page, which the kernel finds
// among the loader's allocations in its physical memory lists.
void
arch_mmu_init()
{
	uint8* page = (uint8*)mmu_allocate_page_below_4gb();
	memset(page, 0, kPageSize);
	gBootGDT = (uint64*)page;
	memcpy(gBootGDT, kBootDescriptors, sizeof(kBootDescriptors));

	gLongGDTR = (gdt_register*)(page + sizeof(kBootDescriptors));
	gLongGDTR->limit = BOOT_GDT_LIMIT;
	gLongGDTR->base = KERNEL_PHYSICAL_WINDOW + (addr_t)gBootGDT;

	dprintf("GDT at 0x%lx\n", (unsigned long)gLongGDTR->base);
}
