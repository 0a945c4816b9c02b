// The kernel's entry: the loader calls it with the address of the kernel
// arguments (RDI) and the processor's index (RSI) on a stack of its own.
// It never returns.

	.text
	.globl _start
	.type _start, @function
_start:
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
