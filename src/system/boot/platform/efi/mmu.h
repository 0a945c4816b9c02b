#ifndef KELVO_EFI_MMU_H
#define KELVO_EFI_MMU_H

// Firmware memory that is not a region of its own.

#include <efi/uefi/types.h>
#include <system/defs.h>

// the physical memory the kernel can be handed, 512 GiB
#define EFI_PHYSICAL_MEMORY_LIMIT 0x8000000000ULL

// the highest address 32-bit code can reach
#define EFI_32BIT_ADDRESS_LIMIT 0xffffffffULL

// One fresh firmware page (EfiLoaderData); panics when there is none.
addr_t mmu_allocate_page();

// The same, for what 32-bit code or registers will hold: a page that lies
// wholly below 4 GiB.
addr_t mmu_allocate_page_below_4gb();

// platform_allocate_region() for a region that must lie below 4 GiB; it
// receives its kernel address on first conversion.
status_code mmu_allocate_region_below_4gb(void** address, size_t size);

// Records a device's register block for the kernel and returns its loader
// address; the kernel address follows when the pointer is converted at the
// hand-off. The flags are not used.
uint64 mmu_map_physical_memory(addr_t physicalAddress, size_t size,
	uint32 flags);

// Builds the kernel's page tables from the memory map and the regions that
// have kernel addresses; returns the physical address of the top-level
// table, which lies below 4 GiB. Called once, before ExitBootServices.
uint64 arch_mmu_generate_post_efi_page_tables(size_t mapSize,
	efi_memory_descriptor* map, size_t descriptorSize,
	uint32 descriptorVersion);

// After ExitBootServices: the kernel's physical memory lists from the final
// map, the runtime services' address map, and CR0.
void arch_mmu_post_efi_setup(size_t mapSize, efi_memory_descriptor* map,
	size_t descriptorSize, uint32 descriptorVersion);

#endif
