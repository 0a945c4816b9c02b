/*
 * Mirrors the on-disk records of 64-bit ELF files so that bytes read from a file can be used
 * through these structs. The packed layout and the size assertions keep them equal to the file
 * format. Program headers tell what to load, section headers lead to the symbol tables, and
 * dynamic entries lead to the relocations.
 */
#ifndef KELVO_BOOT_ELF_FORMAT_H
#define KELVO_BOOT_ELF_FORMAT_H

// The 64-bit ELF file format as the loader reads it: headers, symbols,
// dynamic entries and the x86-64 relocation records.

#include <system/defs.h>

typedef uint64 Elf64_Addr;
typedef uint64 Elf64_Off;
typedef uint16 Elf64_Half;
typedef uint32 Elf64_Word;
typedef uint64 Elf64_Xword;
typedef int64 Elf64_Sxword;

#define EI_NIDENT 16
#define EI_CLASS 4
#define EI_DATA 5
#define ELFCLASS32 1
#define ELFCLASS64 2
#define ELFDATA2LSB 1

struct Elf64_Ehdr {
	// Holds the class at index 4 and the byte order at index 5; both must be checked before the
	// wider fields can be trusted to have this layout.
	uint8 e_ident[EI_NIDENT];
	Elf64_Half e_type;
	Elf64_Half e_machine;
	Elf64_Word e_version;
	Elf64_Addr e_entry;
	Elf64_Off e_phoff;
	Elf64_Off e_shoff;
	Elf64_Word e_flags;
	Elf64_Half e_ehsize;
	Elf64_Half e_phentsize;
	Elf64_Half e_phnum;
	Elf64_Half e_shentsize;
	Elf64_Half e_shnum;
	Elf64_Half e_shstrndx;
} KELVO_PACKED;

struct Elf64_Phdr {
	Elf64_Word p_type;
	Elf64_Word p_flags;
	Elf64_Off p_offset;
	Elf64_Addr p_vaddr;
	Elf64_Addr p_paddr;
	Elf64_Xword p_filesz;
	// May exceed p_filesz; the bytes beyond the file's part must be zero in memory.
	Elf64_Xword p_memsz;
	Elf64_Xword p_align;
} KELVO_PACKED;

struct Elf64_Shdr {
	Elf64_Word sh_name;
	Elf64_Word sh_type;
	Elf64_Xword sh_flags;
	Elf64_Addr sh_addr;
	Elf64_Off sh_offset;
	Elf64_Xword sh_size;
	// For a symbol table, the index of the section with its strings.
	Elf64_Word sh_link;
	Elf64_Word sh_info;
	Elf64_Xword sh_addralign;
	Elf64_Xword sh_entsize;
} KELVO_PACKED;

struct Elf64_Sym {
	// An offset into the string table, not a pointer.
	Elf64_Word st_name;
	uint8 st_info;
	uint8 st_other;
	Elf64_Half st_shndx;
	Elf64_Addr st_value;
	Elf64_Xword st_size;
} KELVO_PACKED;

struct Elf64_Dyn {
	Elf64_Sxword d_tag;
	// One 8-byte value, read as a number or an address depending on d_tag.
	union {
		Elf64_Xword d_val;
		Elf64_Addr d_ptr;
	} d_un;
} KELVO_PACKED;

struct Elf64_Rel {
	Elf64_Addr r_offset;
	Elf64_Xword r_info;
} KELVO_PACKED;

struct Elf64_Rela {
	Elf64_Addr r_offset;
	Elf64_Xword r_info;
	// Stored in the record; an Elf64_Rel has no such field, and its addend lies at the place to be
	// relocated.
	Elf64_Sxword r_addend;
} KELVO_PACKED;

static_assert(sizeof(Elf64_Ehdr) == 64, "ELF header");
static_assert(sizeof(Elf64_Phdr) == 56, "program header");
static_assert(sizeof(Elf64_Shdr) == 64, "section header");
static_assert(sizeof(Elf64_Sym) == 24, "symbol");
static_assert(sizeof(Elf64_Dyn) == 16, "dynamic entry");
static_assert(sizeof(Elf64_Rela) == 24, "relocation with addend");

// The symbol index is the upper half and the type the lower: 0x0000000500000007 means symbol 5,
// type 7 (R_X86_64_JUMP_SLOT).
#define ELF64_R_SYM(info) ((uint32)((info) >> 32))
#define ELF64_R_TYPE(info) ((uint32)(info))

// program header types and flags
#define PT_LOAD 1
#define PT_DYNAMIC 2
#define PT_INTERP 3
#define PT_PHDR 6
#define PT_GNU_EH_FRAME 0x6474e550
#define PT_GNU_STACK 0x6474e551
#define PF_X 1
#define PF_W 2
#define PF_R 4

// section types and special section indices
#define SHT_SYMTAB 2
#define SHT_STRTAB 3
#define SHN_UNDEF 0
#define SHN_ABS 0xfff1
#define SHN_COMMON 0xfff2

// dynamic section tags
#define DT_NULL 0
// A size in bytes, not a count of records.
#define DT_PLTRELSZ 2
#define DT_SYMTAB 6
#define DT_RELA 7
#define DT_RELASZ 8
#define DT_REL 17
#define DT_RELSZ 18
// Its value is itself a tag, 7 or 17, telling whether the DT_JMPREL table holds records with or
// without addends.
#define DT_PLTREL 20
#define DT_JMPREL 23

// x86-64 relocation types
#define R_X86_64_NONE 0
#define R_X86_64_64 1
#define R_X86_64_PC32 2
#define R_X86_64_GLOB_DAT 6
#define R_X86_64_JUMP_SLOT 7
#define R_X86_64_RELATIVE 8

#endif
