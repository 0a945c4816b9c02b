// Leaving the firmware: the final memory map, the kernel's page tables,
// ExitBootServices, the memory lists, the other processors, and the jump.

#include "kernel_start.h"

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/efi_platform.h>
#include <efi/memory_map.h>
#include <efi/mmu.h>
#include <efi/serial.h>
#include <efi/smp.h>

// A map that changed between the fetch and the exit makes ExitBootServices
// fail; each retry fetches it again. A firmware that keeps changing it is
// not waited for forever.
static const int32 kMaxExitAttempts = 8;

namespace {

struct fetched_memory_map {
	efi_memory_descriptor*	buffer;
	UINTN					capacity;
	UINTN					size;
	UINTN					key;
	UINTN					descriptorSize;
	UINT32					descriptorVersion;
};

}	// namespace


static void
fetch_memory_map(fetched_memory_map& map)
{
	map.size = map.capacity;
	if (kBootServices->GetMemoryMap(&map.size, map.buffer, &map.key,
			&map.descriptorSize, &map.descriptorVersion) != EFI_SUCCESS
		|| map.size > map.capacity) {
		panic("Unable to fetch system memory map.");
	}
	if (!MemoryMap(map.buffer, map.size, map.descriptorSize).IsUsable()) {
		panic("Unusable system memory map (descriptor size %lu).",
			(unsigned long)map.descriptorSize);
	}
}


// The buffer is twice the size first reported and lives in kernel-arguments
// memory, so that the map reaches the kernel and the allocations made before
// the exit cannot outgrow it.
static void
allocate_memory_map(fetched_memory_map& map)
{
	UINTN size = 0;
	UINTN key;
	UINTN descriptorSize;
	UINT32 descriptorVersion;
	if (kBootServices->GetMemoryMap(&size, NULL, &key, &descriptorSize,
			&descriptorVersion) != EFI_BUFFER_TOO_SMALL) {
		panic("Unable to determine size of system memory map");
	}
	map.capacity = size * 2;
	map.buffer = (efi_memory_descriptor*)kernel_args_malloc(map.capacity, 8);
	if (map.buffer == NULL)
		panic("Unable to allocate memory map.");
}


static void
exit_boot_services(fetched_memory_map& map)
{
	for (int32 attempt = 1; ; attempt++) {
		if (kBootServices->ExitBootServices(kImage, map.key) == EFI_SUCCESS)
			break;
		if (attempt == kMaxExitAttempts) {
			panic("Unable to leave the boot services after %d attempts.",
				(int)attempt);
		}
		fetch_memory_map(map);
	}
	// from here on no boot service may be called
	kBootServices = NULL;
}


void
arch_start_kernel(uint64 kernelEntry)
{
	fetched_memory_map map;
	allocate_memory_map(map);
	fetch_memory_map(map);
	MemoryMap(map.buffer, map.size, map.descriptorSize).Dump();

	uint64 pageRoot = arch_mmu_generate_post_efi_page_tables(map.size,
		map.buffer, map.descriptorSize, map.descriptorVersion);

	dprintf("Calling ExitBootServices. So long, EFI!\n");
	serial_init();
	serial_disable();
	exit_boot_services(map);

	serial_kernel_handoff();
	dprintf("Unhooked from EFI serial services\n");

	arch_mmu_post_efi_setup(map.size, map.buffer, map.descriptorSize,
		map.descriptorVersion);
	serial_enable();

	smp_boot_other_cpus((uint32)pageRoot, kernelEntry, (addr_t)&gKernelArgs);

	const addr_range& stack = gKernelArgs.cpu_kernel_stacks[0];
	uint64 stackTop = stack.start + stack.size;
	dprintf("arch_enter_kernel(final_pml4: 0x%08lx, kernelArgs: %p, "
		"kernelEntry: 0x%08lx, sp: 0x%08lx)\n", (unsigned long)pageRoot,
		&gKernelArgs, (unsigned long)kernelEntry, (unsigned long)stackTop);
	arch_enter_kernel(pageRoot, kernelEntry, stackTop, gLongGDTR,
		(addr_t)&gKernelArgs, 0);
}
