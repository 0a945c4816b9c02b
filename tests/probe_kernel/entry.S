// The kernel's entry: the loader calls it with the address of the kernel
// arguments (RDI) and the processor's index (RSI) on a stack of its own.
// The registers as they arrive are kept for the machine-state checks
// before anything changes them. It never returns.

	.text
	.globl _start
	.type _start, @function
_start:
	movq %rsp, probe_entry_state + 0(%rip)
	movq %rbp, probe_entry_state + 8(%rip)
	movq %rdi, probe_entry_state + 16(%rip)
	movq %rsi, probe_entry_state + 24(%rip)
	pushfq
	popq %rax
	movq %rax, probe_entry_state + 32(%rip)
	movw %cs, probe_entry_state + 40(%rip)
	movw %ss, probe_entry_state + 42(%rip)
	movw %ds, probe_entry_state + 44(%rip)
	movw %es, probe_entry_state + 46(%rip)
	movw %fs, probe_entry_state + 48(%rip)
	movw %gs, probe_entry_state + 50(%rip)
	call probe_main
1:	cli
	hlt
	jmp 1b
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
