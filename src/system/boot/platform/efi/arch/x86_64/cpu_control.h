#ifndef KELVO_EFI_X86_64_CPU_CONTROL_H
#define KELVO_EFI_X86_64_CPU_CONTROL_H

// Privileged processor operations of the hand-off, in assembly
// (enter_kernel.S): only the image has them, the host tests stand in.

#include <system/defs.h>

// protection enable, numeric errors, write protection, paging
#define KERNEL_CR0 0x80010021ULL

extern "C" void arch_load_cr0(uint64 value);

// Interrupts off and halted for good: the end of a panic once the
// firmware is gone.
extern "C" void arch_halt_forever() __attribute__((noreturn));

#endif
