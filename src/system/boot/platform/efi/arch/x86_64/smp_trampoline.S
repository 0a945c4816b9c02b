/* The start-up code of the other processors. A processor receiving the
   STARTUP message begins at its first byte in real mode, with CS the code
   page's paragraph; the code is copied to a page below 1 MiB and runs from
   there, so it uses no absolute address of its own: everything comes from
   the argument block (trampoline_args in smp_start.h), whose address is
   patched into the first instruction. The block's offsets are fixed here
   as numbers. */

#define ARGS_CODE			0x00
#define ARGS_GDT32_REGISTER	0x04
#define ARGS_PAGE_ROOT		0x08
#define ARGS_LONG_GDTR		0x0c
#define ARGS_KERNEL_ENTRY	0x10
#define ARGS_KERNEL_ARGS	0x18
#define ARGS_CPU			0x20
#define ARGS_STACK_TOP		0x28
#define ARGS_SENTINEL		0x30
#define ARGS_FAR_OFFSET		0x56
#define ARGS_FAR_SELECTOR	0x5a

#define CODE_SELECTOR		0x08
#define DATA_SELECTOR		0x10

#define CR0_PE				(1 << 0)
#define CR0_MP				(1 << 1)
#define CR0_EM				(1 << 2)
#define CR0_WP				(1 << 16)
#define CR0_PG				0x80000000
#define CR4_PAE				(1 << 5)
#define CR4_PGE				(1 << 7)
#define CR4_OSFXSR			(1 << 9)
#define CR4_OSXMMEXCPT		(1 << 10)
#define MSR_EFER			0xc0000080
#define EFER_LME			(1 << 8)

	.text
	.globl smp_trampoline
	.hidden smp_trampoline
	.globl smp_trampoline_end
	.hidden smp_trampoline_end

	.code16
smp_trampoline:
	cli
	/* the argument block's address, patched in */
	movl $0, %ebx
args_immediate_end:
	.if args_immediate_end - smp_trampoline - 4 != 3
	.error "the argument block's address must be the immediate at offset 3"
	.endif

	/* the block is the data segment; nothing is pushed in real mode */
	movl %ebx, %eax
	shrl $4, %eax
	movw %ax, %ds
	movw %ax, %ss
	xorw %sp, %sp

	movl ARGS_CODE, %eax
	addl $(protected_mode - smp_trampoline), %eax
	movl %eax, ARGS_FAR_OFFSET
	movw $CODE_SELECTOR, ARGS_FAR_SELECTOR

	/* the flat 32-bit descriptors of the block */
	movl ARGS_GDT32_REGISTER, %esi
	subl %ebx, %esi
	lgdtl (%si)

	movl %cr0, %eax
	orl $CR0_PE, %eax
	movl %eax, %cr0
	ljmpl *ARGS_FAR_OFFSET

	.code32
protected_mode:
	movw $DATA_SELECTOR, %ax
	movw %ax, %ds
	movw %ax, %es
	movw %ax, %fs
	movw %ax, %gs
	movw %ax, %ss

	movl %cr4, %eax
	orl $(CR4_PAE | CR4_PGE), %eax
	movl %eax, %cr4
	movl ARGS_PAGE_ROOT(%ebx), %eax
	movl %eax, %cr3
	movl $MSR_EFER, %ecx
	rdmsr
	orl $EFER_LME, %eax
	wrmsr

	movl ARGS_CODE(%ebx), %eax
	addl $(long_mode - smp_trampoline), %eax
	movl %eax, ARGS_FAR_OFFSET(%ebx)
	movw $CODE_SELECTOR, ARGS_FAR_SELECTOR(%ebx)

	/* paging on: compatibility mode, on the kernel's page tables, which
	   map this low page one to one */
	movl %cr0, %eax
	orl $CR0_PG, %eax
	movl %eax, %cr0

	/* the kernel's descriptor table; this mode takes the low 32 bits of
	   the base, the table's physical address */
	movl ARGS_LONG_GDTR(%ebx), %eax
	lgdtl (%eax)
	ljmpl *ARGS_FAR_OFFSET(%ebx)

	.code64
long_mode:
	movw $DATA_SELECTOR, %ax
	movw %ax, %ss
	xorl %eax, %eax
	movw %ax, %ds
	movw %ax, %es
	movw %ax, %fs
	movw %ax, %gs

	/* the upper halves are undefined after compatibility mode */
	movl %ebx, %ebx
	/* again with the full base, as the boot processor has it */
	movl ARGS_LONG_GDTR(%rbx), %eax
	lgdt (%rax)

	movq %cr0, %rax
	orq $CR0_WP, %rax
	andq $~(CR0_MP | CR0_EM), %rax
	movq %rax, %cr0
	fninit
	movq %cr4, %rax
	orq $(CR4_OSFXSR | CR4_OSXMMEXCPT), %rax
	movq %rax, %cr4

	movq ARGS_KERNEL_ENTRY(%rbx), %rax
	movq ARGS_KERNEL_ARGS(%rbx), %rdi
	movq ARGS_CPU(%rbx), %rsi
	movq ARGS_STACK_TOP(%rbx), %rsp
	/* the last access to the block: from here on it belongs to the next
	   processor */
	movq $0, ARGS_SENTINEL(%rbx)

	xorl %ebp, %ebp
	pushq $0
	popfq
	call *%rax
1:	cli
	hlt
	jmp 1b
smp_trampoline_end:

	.section .note.GNU-stack, "", @progbits
