/* Layout of the probe kernel: linked where a kernel of the system is
   linked, at the base of the kernel area, as an ELF shared object with a
   read-only executable segment (headers, dynamic-linking tables, code and
   constants), a writable segment (dynamic section, global offset tables,
   data and zero-filled data) and the dynamic section's own header. */

OUTPUT_FORMAT("elf64-x86-64", "elf64-x86-64", "elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(_start)

PHDRS
{
	text PT_LOAD FILEHDR PHDRS FLAGS(5);
	data PT_LOAD FLAGS(6);
	dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS
{
	. = 0xffffffff80000000 + SIZEOF_HEADERS;

	.hash : { *(.hash) } :text
	.gnu.hash : { *(.gnu.hash) }
	.dynsym : { *(.dynsym) }
	.dynstr : { *(.dynstr) }
	.rela.dyn : { *(.rela.dyn) *(.rela.data .rela.data.*) *(.rela.got) }
	.rela.plt : { *(.rela.plt) }
	.plt : { *(.plt) *(.plt.*) }
	.text : { *(.text .text.*) }
	.rodata : { *(.rodata .rodata.*) }

	. = ALIGN(4096);
	.dynamic : { *(.dynamic) } :data :dynamic
	.got : { *(.got) } :data
	.got.plt : { *(.got.plt) }
	.data : { *(.data .data.*) *(.data.rel.ro .data.rel.ro.*) }
	.bss : { *(.bss .bss.*) *(COMMON) }

	/DISCARD/ : {
		*(.note .note.*)
		*(.comment)
		*(.eh_frame .eh_frame_hdr)
		*(.interp)
	}
}
