// The kernel's entry: the loader calls it with the address of the kernel
// arguments (RDI) and the processor's index (RSI) on a stack of its own,
// on every processor. The registers as they arrive are kept for the
// machine-state checks before anything changes them, each processor's in
// the slot of its index (probe_processor_slot in processors.h), the slot
// being the third argument of probe_main. It never returns.

#define SMP_MAX_CPUS	64
#define SLOT_SHIFT		6

	.text
	.globl _start
	.type _start, @function
_start:
	/* the flags first: the index's bounds check changes them */
	pushfq
	popq %rax
	movq %rsi, %rcx
	cmpq $SMP_MAX_CPUS, %rcx
	jb 1f
	movq $SMP_MAX_CPUS, %rcx
1:	shlq $SLOT_SHIFT, %rcx
	leaq probe_processor_slots(%rip), %rdx
	addq %rcx, %rdx
	movq %rsp, 0(%rdx)
	movq %rbp, 8(%rdx)
	movq %rdi, 16(%rdx)
	movq %rsi, 24(%rdx)
	movq %rax, 32(%rdx)
	movw %cs, 40(%rdx)
	movw %ss, 42(%rdx)
	movw %ds, 44(%rdx)
	movw %es, 46(%rdx)
	movw %fs, 48(%rdx)
	movw %gs, 50(%rdx)
	call probe_main
2:	cli
	hlt
	jmp 2b
	.size _start, . - _start

// A 32-bit distance from this place to an exported value: the loader
// writes it through a PC-relative relocation record. The hidden name is the
// place's true address for the kernel's own check.
	.data
	.globl probe_pc32_place
	.type probe_pc32_place, @object
	.globl probe_pc32_place_here
	.hidden probe_pc32_place_here
probe_pc32_place:
probe_pc32_place_here:
	.long probe_exported_value - .
	.size probe_pc32_place, 4

	.section .note.GNU-stack, "", @progbits
