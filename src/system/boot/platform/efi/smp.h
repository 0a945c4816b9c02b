#ifndef KELVO_EFI_SMP_H
#define KELVO_EFI_SMP_H

// The other processors: found in the ACPI MADT at start, given stacks just
// before the hand-off and started in its very last step, each entering the
// kernel with its own index and stack. smp_init() is declared with the
// other start-up services in efi_platform.h.

#include <system/defs.h>

class Menu;

// each processor's kernel stack
#define SMP_KERNEL_STACK_SIZE 0x5000

// the version recorded for every processor: an integrated APIC
#define SMP_APIC_VERSION 0x10

// Records the processors, the local APIC and the first I/O APIC of the MADT
// in the kernel arguments. The table is outside input: length is how many
// bytes are readable at table; a header that does not fit is ignored and a
// malformed entry ends the walk, each with a log line. The boot processor,
// recognised by bootApicId, is always index 0, wherever the table lists it.
// Without an enabled processor entry there is one processor and no APIC.
void smp_read_madt(const void* table, size_t length, uint32 bootApicId);

// Applies the safe-mode processor options, maps and measures the local
// APIC, and gives every other processor its kernel stack and the low pages
// its start-up code runs from. Called once, first in the hand-off, while
// the firmware is still there.
void smp_init_other_cpus();

// Starts every other processor; they enter kernelEntry(kernelArgs, index)
// in 64-bit mode on the page tables at pageRoot. A processor that does not
// come up in time is stopped again and left out: the others move up, so
// the kernel arguments list exactly the processors that arrived. Called
// after ExitBootServices, with interrupts off.
void smp_boot_other_cpus(uint32 pageRoot, uint64 kernelEntry,
	uint64 kernelArgs);

// Appends the processor-related safe-mode options to the menu.
void smp_add_safemode_menus(Menu* menu);

#endif
