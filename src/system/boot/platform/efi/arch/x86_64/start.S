/* Entry of the EFI application. The firmware calls _start(ImageHandle,
   SystemTable) with the UEFI calling convention: arguments in RCX and RDX,
   and RBX, RBP, RDI, RSI, R12-R15 and XMM6-XMM15 preserved for the caller.
   The loader's own functions use the System V convention, which preserves
   neither RDI, RSI nor any XMM register, so those are saved here. Nothing
   may use an absolute address before _relocate has run. */

	.text
	.globl _start
	.type _start, @function
	.hidden __image_base
	.hidden _DYNAMIC
_start:
	pushq %rdi
	pushq %rsi
	pushq %rbx
	pushq %r12
	/* 4 pushes after the return address: RSP is 8 modulo 16 here */
	subq $168, %rsp
	movdqu %xmm6, 0(%rsp)
	movdqu %xmm7, 16(%rsp)
	movdqu %xmm8, 32(%rsp)
	movdqu %xmm9, 48(%rsp)
	movdqu %xmm10, 64(%rsp)
	movdqu %xmm11, 80(%rsp)
	movdqu %xmm12, 96(%rsp)
	movdqu %xmm13, 112(%rsp)
	movdqu %xmm14, 128(%rsp)
	movdqu %xmm15, 144(%rsp)

	movq %rcx, %rbx
	movq %rdx, %r12

	/* the result is ignored: this early there is no way to report it */
	leaq __image_base(%rip), %rdi
	leaq _DYNAMIC(%rip), %rsi
	call _relocate

	movq %rbx, %rdi
	movq %r12, %rsi
	call efi_main

	movdqu 0(%rsp), %xmm6
	movdqu 16(%rsp), %xmm7
	movdqu 32(%rsp), %xmm8
	movdqu 48(%rsp), %xmm9
	movdqu 64(%rsp), %xmm10
	movdqu 80(%rsp), %xmm11
	movdqu 96(%rsp), %xmm12
	movdqu 112(%rsp), %xmm13
	movdqu 128(%rsp), %xmm14
	movdqu 144(%rsp), %xmm15
	addq $168, %rsp
	popq %r12
	popq %rbx
	popq %rsi
	popq %rdi
	ret
	.size _start, . - _start

	.section .note.GNU-stack, "", @progbits
