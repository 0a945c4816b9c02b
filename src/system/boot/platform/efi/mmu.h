#ifndef KELVO_EFI_MMU_H
#define KELVO_EFI_MMU_H

// Firmware memory that is not a region of its own.

#include <system/defs.h>

// the physical memory the kernel can be handed, 512 GiB
#define EFI_PHYSICAL_MEMORY_LIMIT 0x8000000000ULL

// One fresh firmware page (EfiLoaderData); panics when there is none.
addr_t mmu_allocate_page();

// Records a device's register block for the kernel and returns its loader
// address; the kernel address follows when the pointer is converted at the
// hand-off. The flags are not used.
uint64 mmu_map_physical_memory(addr_t physicalAddress, size_t size,
	uint32 flags);

#endif
