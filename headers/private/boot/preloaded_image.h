/*
 * Fixes the byte layout of the image records passed from loader to kernel. A common part, chained
 * through its next field, begins each record, and the 64-bit form appends the ELF header, two
 * region descriptors and the table pointers. The structures are packed, and compile-time checks
 * pin their sizes and most field offsets, so a layout slip stops the build instead of misleading
 * the kernel.
 */
#ifndef KELVO_BOOT_PRELOADED_IMAGE_H
#define KELVO_BOOT_PRELOADED_IMAGE_H

// The kernel's records of the ELF images the loader placed in memory: the
// kernel and each boot module. The layouts are a contract with the kernel;
// pointers hold loader addresses until the hand-off converts them.

#include <boot/elf_format.h>
#include <boot/fixed_width_pointer.h>
#include <boot/kernel_args.h>

#define PRELOADED_ELF64_IMAGE_SIZE 254

struct elf_region {
	uint32 id;
	uint64 start;		// kernel address, page-aligned
	uint64 size;		// page-rounded
	// Adding this to an address in the ELF file gives the kernel address: linked at 0x1000 and
	// placed at 0x81000, a region has delta 0x80000. It is signed because an image may land below
	// its link address.
	int64 delta;		// kernel address minus link address
} KELVO_PACKED;

struct preloaded_image {
	FixedWidthPointer<preloaded_image> next;
	FixedWidthPointer<char> name;
	uint8 elf_class;
	addr_range dynamic_section;
	FixedWidthPointer<char> symbol_strings;
	uint32 symbol_count;
	uint32 symbol_strings_size;
	uint64 inode;
	// a 32-bit and a 1-byte field that belong to the kernel
	uint8 kernel_fields[5];
} KELVO_PACKED;

// The common part is packed to 62 bytes without tail padding, so elf_header starts at byte 62 and
// is not naturally aligned.
struct preloaded_elf64_image : preloaded_image {
	Elf64_Ehdr elf_header;
	elf_region text_region;
	elf_region data_region;
	FixedWidthPointer<Elf64_Sym> dynamic_symbols;
	FixedWidthPointer<Elf64_Rel> rel_table;
	uint64 rel_size;
	FixedWidthPointer<Elf64_Rela> rela_table;
	uint64 rela_size;
	FixedWidthPointer<Elf64_Rela> plt_table;
	uint64 plt_size;
	uint64 plt_reloc_type;
	FixedWidthPointer<Elf64_Sym> symbols;
} KELVO_PACKED;

// Packed, the 4-byte id and three 8-byte fields make 28 bytes; natural alignment would pad id and
// give 32.
static_assert(sizeof(elf_region) == 28, "elf_region must be 28 bytes");
static_assert(sizeof(preloaded_image) == 62, "preloaded_image common part");
static_assert(sizeof(preloaded_elf64_image) == PRELOADED_ELF64_IMAGE_SIZE,
	"preloaded_elf64_image must be 254 bytes");

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define PRELOADED_IMAGE_CHECK_OFFSET(type, field, offset) \
	static_assert(__builtin_offsetof(type, field) == offset, \
		#type "." #field " is not at " #offset)
// Two 8-byte pointers put elf_class at 16; its single byte puts dynamic_section at 17, and that
// 16-byte range puts symbol_strings at 33. Resizing one field shifts every later offset, so
// several checks fail together.
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_image, elf_class, 16);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_image, dynamic_section, 17);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_image, symbol_strings, 33);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_image, symbol_count, 41);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_image, symbol_strings_size, 45);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_image, inode, 49);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, elf_header, 62);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, text_region, 126);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, data_region, 154);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, dynamic_symbols, 182);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, rel_table, 190);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, rel_size, 198);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, rela_table, 206);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, rela_size, 214);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, plt_table, 222);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, plt_size, 230);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, plt_reloc_type, 238);
PRELOADED_IMAGE_CHECK_OFFSET(preloaded_elf64_image, symbols, 246);
#undef PRELOADED_IMAGE_CHECK_OFFSET
#pragma GCC diagnostic pop

#endif
