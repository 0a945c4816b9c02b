/* Layout of the EFI application as an ELF shared object, before it becomes
   a PE32+ image. It is linked at 0, which becomes the image base: the
   firmware may load it anywhere, and _relocate applies the relocations in
   .rela. Every section the PE keeps starts on a page of its own. */

OUTPUT_FORMAT("elf64-x86-64", "elf64-x86-64", "elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(_start)

/* Nothing is exported: no one links against the image, and code that no one
   calls can be dropped. */
VERSION {
	{ local: *; };
}

SECTIONS
{
	. = 0;
	HIDDEN(__image_base = .);

	/* Tables of the ELF dynamic linking that the PE does not keep; they share
	   the first page with the PE headers. */
	.hash : { *(.hash) }
	.gnu.hash : { *(.gnu.hash) }
	.dynsym : { *(.dynsym) }
	.dynstr : { *(.dynstr) }

	. = ALIGN(4096);
	.text : {
		*(.text .text.*)
	}

	. = ALIGN(4096);
	.rodata : {
		*(.rodata .rodata.*)
	}

	. = ALIGN(4096);
	.data : {
		*(.data.rel.ro.local* .data.rel.ro .data.rel.ro.*)
		*(.data .data.*)
		*(.got .got.plt)

		. = ALIGN(8);
		HIDDEN(__ctor_list = .);
		KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
		KEEP(*(.init_array))
		HIDDEN(__ctor_end = .);

		/* Zero-initialised data is stored as zeros in the file, so that it
		   does not depend on the firmware clearing what a section lacks. */
		*(.bss .bss.*)
		*(COMMON)
	}

	. = ALIGN(4096);
	.dynamic : { *(.dynamic) }

	. = ALIGN(4096);
	.rela : {
		*(.rela.dyn)
		*(.rela.*)
	}

	/* One empty base-relocation block (page 0, a header and one padding
	   entry), so that the firmware treats the image as relocatable without
	   fixing anything up itself. */
	. = ALIGN(4096);
	.reloc : {
		LONG(0)
		LONG(10)
		SHORT(0)
	}

	. = ALIGN(4096);
	_kelvo_revision : {
		KEEP(*(_kelvo_revision))
	}

	/DISCARD/ : {
		*(.note .note.*)
		*(.comment)
		*(.eh_frame .eh_frame_hdr)
		*(.interp)
	}
}
