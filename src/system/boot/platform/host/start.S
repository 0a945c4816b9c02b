/* Entry of the host process: the kernel leaves argc, argv and envp on the
   stack; there is no C library to run first. */

	.text
	.globl _start
	.type _start, @function
_start:
	xorl %ebp, %ebp
	movq (%rsp), %rdi
	leaq 8(%rsp), %rsi
	andq $-16, %rsp
	call host_process_start
	hlt
	.size _start, . - _start

	.section .note.GNU-stack, "", @progbits
