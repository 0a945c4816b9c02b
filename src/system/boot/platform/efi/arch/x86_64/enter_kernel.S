/* The privileged end of the hand-off. The System V convention: arguments
   in RDI, RSI, RDX, RCX, R8, R9. */

	.text

/* arch_enter_kernel(pageRoot, kernelEntry, stackTop, gdtRegister,
   kernelArgs, cpu): the code goes on through the identity map of the new
   tables; the far return that reloads CS uses the new stack only. */
	.globl arch_enter_kernel
	.type arch_enter_kernel, @function
arch_enter_kernel:
	cli
	movq %rsi, %r10
	movq %rdi, %cr3
	lgdt (%rcx)
	movq %rdx, %rsp
	pushq $0x08
	leaq 1f(%rip), %rax
	pushq %rax
	lretq
1:
	movw $0x10, %ax
	movw %ax, %ss
	xorl %eax, %eax
	movw %ax, %ds
	movw %ax, %es
	movw %ax, %fs
	movw %ax, %gs
	xorl %ebp, %ebp
	pushq $0x2
	popfq
	movq %r8, %rdi
	movq %r9, %rsi
	call *%r10
2:	cli
	hlt
	jmp 2b
	.size arch_enter_kernel, . - arch_enter_kernel

	.globl arch_load_cr0
	.type arch_load_cr0, @function
arch_load_cr0:
	movq %rdi, %cr0
	ret
	.size arch_load_cr0, . - arch_load_cr0

	.globl arch_halt_forever
	.type arch_halt_forever, @function
arch_halt_forever:
	cli
1:	hlt
	jmp 1b
	.size arch_halt_forever, . - arch_halt_forever

	.section .note.GNU-stack, "", @progbits
