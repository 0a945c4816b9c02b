/* The pointer the compiler wrapper's edge counters write through. Every
   object the wrapper instruments declares a variable of this name, so it is
   defined here, out of their reach, and the fork server reaches it under a
   second name. It points at a map of the program's own until afl-fuzz's
   shared one is attached. */

	.data
	.balign 8
	.globl __afl_area_ptr
	.globl fuzz_coverage_map
__afl_area_ptr:
fuzz_coverage_map:
	.quad fuzz_private_map

	.bss
	.balign 64
fuzz_private_map:
	.zero 65536

	.section .note.GNU-stack, "", @progbits
