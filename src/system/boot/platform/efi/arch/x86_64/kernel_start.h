#ifndef KELVO_EFI_X86_64_KERNEL_START_H
#define KELVO_EFI_X86_64_KERNEL_START_H

// The machine state the kernel is entered with on x86-64: the boot
// descriptor table, the register image that loads it, and the jump. The
// other processors are started with the same table, the same register
// image and the same page-table root.

#include <system/defs.h>

#define KERNEL_CODE_SELECTOR 0x08
#define KERNEL_DATA_SELECTOR 0x10
#define BOOT_GDT_DESCRIPTORS 6
#define BOOT_GDT_LIMIT (BOOT_GDT_DESCRIPTORS * 8 - 1)

// where the kernel sees all of physical memory (top-level entry 510)
#define KERNEL_PHYSICAL_WINDOW 0xffffff0000000000ULL

// the image of the descriptor-table register, as lgdt reads it
struct gdt_register {
	uint16 limit;
	uint64 base;
} KELVO_PACKED;

// Set by arch_mmu_init(), null before. Both lie in one firmware page below
// 4 GiB, so that 32-bit code can load them: gBootGDT is the table's loader
// (= physical) address; gLongGDTR has the limit BOOT_GDT_LIMIT and the
// table's address in the kernel's physical window as its base, whose low
// 32 bits are the table's physical address.
extern uint64* gBootGDT;
extern gdt_register* gLongGDTR;

// Fills the table and the register image; logs the table's kernel address.
void arch_mmu_init();

// Leaves the firmware and enters the kernel at kernelEntry; every failure
// on the way is a panic.
void arch_start_kernel(uint64 kernelEntry);

// Loads CR3 with pageRoot and the descriptor table from gdtRegister,
// reloads the segment registers (CS 0x08, SS 0x10, the others 0), sets
// RSP to stackTop, RBP to 0 and RFLAGS to 0x2, and calls
// kernelEntry(kernelArgs, cpu). Never returns.
extern "C" void arch_enter_kernel(uint64 pageRoot, uint64 kernelEntry,
	uint64 stackTop, const gdt_register* gdtRegister, uint64 kernelArgs,
	uint64 cpu) __attribute__((noreturn));

#endif
