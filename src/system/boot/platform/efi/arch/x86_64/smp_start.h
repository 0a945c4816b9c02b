#ifndef KELVO_EFI_X86_64_SMP_START_H
#define KELVO_EFI_X86_64_SMP_START_H

// Starting the other processors on x86-64: the local APIC, its timer, and
// the start-up code that takes a processor from real mode into the kernel.
// The code runs from two firmware pages below 1 MiB: the code itself, and
// the argument block it reads, filled anew for each processor.

#include <system/defs.h>

#define TRAMPOLINE_GDT_CODE 0x00cf9a000000ffffULL	// flat 4 GiB, 32-bit
#define TRAMPOLINE_GDT_DATA 0x00cf92000000ffffULL

// The argument block, as the start-up code reads it.
struct trampoline_args {
	uint32 code;				// where the start-up code lies
	uint32 gdt32_register;		// address of gdt32_limit
	uint32 page_root;
	uint32 long_gdt_register;	// the kernel's descriptor-table register
	uint64 kernel_entry;
	uint64 kernel_args;
	uint64 cpu;
	uint64 stack_top;
	uint64 sentinel;			// 1 until the processor has read the block
	uint16 gdt32_limit;
	uint32 gdt32_base;			// address of gdt32
	uint64 gdt32[3];
	// the far pointers the code jumps through, written by the code itself
	uint32 far_jump_offset;
	uint16 far_jump_selector;
} KELVO_PACKED;

static_assert(__builtin_offsetof(trampoline_args, kernel_entry) == 0x10
	&& __builtin_offsetof(trampoline_args, sentinel) == 0x30
	&& __builtin_offsetof(trampoline_args, gdt32_limit) == 0x38
	&& __builtin_offsetof(trampoline_args, gdt32_base) == 0x3a
	&& __builtin_offsetof(trampoline_args, gdt32) == 0x3e
	&& __builtin_offsetof(trampoline_args, far_jump_offset) == 0x56,
	"the start-up code reads the block at these offsets");

// where in the start-up code the argument block's address is patched in
#define TRAMPOLINE_ARGS_IMMEDIATE 3

// The start-up code, to be copied to a page below 1 MiB.
extern "C" const uint8 smp_trampoline[];
extern "C" const uint8 smp_trampoline_end[];

// Copies the start-up code to the page at code.
void copy_trampoline_code(addr_t code);

// Fills the argument block at args for processor cpu and patches its
// address into the code copy at code.
void prepare_trampoline_args(addr_t code, addr_t args, uint32 pageRoot,
	uint64 kernelEntry, uint64 kernelArgs, uint32 cpu);

// The block's sentinel: 1 until the processor started with it has read
// it, then 0.
uint64 get_sentinel(addr_t args);

// Runs n / 16 rounds of 16 register-clearing instructions.
void execute_n_instructions(uint32 n);

// The APIC id of the processor running the loader (CPUID leaf 1).
uint32 arch_smp_boot_apic_id();

// CPUID leaf 1: whether the processor has an on-chip local APIC, and
// whether it offers x2APIC mode; leaf 7: SMEP or SMAP.
bool arch_smp_has_apic();
bool arch_smp_has_x2apic();
bool arch_smp_has_smep_or_smap();

// Masks the local APIC timer, sets it to divide by 1 and measures its rate
// into the kernel arguments' apic_timer_factor.
void arch_smp_init_apic_timer();

// Takes the two pages below 1 MiB the start-up code runs from; false when
// the firmware has none.
bool arch_smp_allocate_trampoline();

// Starts processors 1 and up; see smp_boot_other_cpus().
void arch_smp_boot_other_cpus(uint32 pageRoot, uint64 kernelEntry,
	uint64 kernelArgs);

#endif
