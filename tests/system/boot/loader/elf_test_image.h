#ifndef KELVO_TEST_ELF_TEST_IMAGE_H
#define KELVO_TEST_ELF_TEST_IMAGE_H

// A small ELF64 image made by hand, laid out the way a linker lays out a
// boot module, for the ELF loader tests to load as it is or with fields
// changed; and the loading and releasing around it.
//
//	file offset / link address (from base)
//	0x0000	ELF header, program headers (text, data, dynamic)
//	0x0200	dynamic symbols: null, "value" (data), "absolute" (absolute)
//	0x0300	RELA table: none, relative, 64, glob_dat, pc32
//	0x0400	PLT table: one jump_slot
//	0x0500	dynamic strings, 0x0600 symbol table, 0x0700 its strings
//	0x1000	code, the entry point; the text segment ends at 0x1100
//	0x2000	data segment: dynamic section, then the relocated places;
//			0x100 bytes in the file, 0x1800 in memory
//	0x2100	section headers: null, symbol table, string table

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <boot/elf.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <generic/allocated_regions.h>

#include "memory_tree.h"

namespace elf_test {

const size_t kFileSize = 0x2100 + 3 * sizeof(Elf64_Shdr);
const uint64 kSymbols = 0x200;
const uint64 kRela = 0x300;
const uint32 kRelaCount = 5;
const uint64 kPlt = 0x400;
const uint64 kDynamicStrings = 0x500;
const uint64 kSymbolTable = 0x600;
const uint64 kSymbolStrings = 0x700;
const uint64 kCode = 0x1000;
const uint64 kTextEnd = 0x1100;
const uint64 kData = 0x2000;
const uint64 kDataFileSize = 0x100;
const uint64 kDataMemorySize = 0x1800;
const uint32 kDynamicCount = 7;
const uint64 kValue = kData + 0x80;		// the place "value" names
const uint64 kPlaces = kData + 0x90;	// one 8-byte place per record
const uint64 kAbsoluteValue = 0x123456789;
const uint32 kSectionCount = 3;
const char kStrings[] = "\0value\0absolute";

enum {
	kTextHeader = 0,
	kDataHeader = 1,
	kDynamicHeader = 2,
	kHeaderCount = 3,
};


struct TestElf {
	uint8 bytes[kFileSize];
	uint64 base;

	template<typename Type>
	Type* At(uint64 offset) { return (Type*)(bytes + offset); }

	Elf64_Ehdr& Header() { return *At<Elf64_Ehdr>(0); }
	Elf64_Phdr& Program(int index)
		{ return At<Elf64_Phdr>(sizeof(Elf64_Ehdr))[index]; }
	Elf64_Shdr& Section(int index) { return At<Elf64_Shdr>(0x2100)[index]; }
	Elf64_Sym& Symbol(int index) { return At<Elf64_Sym>(kSymbols)[index]; }
	Elf64_Rela& Rela(int index) { return At<Elf64_Rela>(kRela)[index]; }
	Elf64_Rela& Plt() { return *At<Elf64_Rela>(kPlt); }
	Elf64_Dyn& Dynamic(int index) { return At<Elf64_Dyn>(kData)[index]; }
	// the place the record with this index writes (the PLT record is last)
	uint64 Place(int index) const { return kPlaces + 8 * index; }
};


inline void
set_program_header(Elf64_Phdr& header, uint32 type, uint32 flags,
	uint64 offset, uint64 vaddr, uint64 fileSize, uint64 memorySize)
{
	header.p_type = type;
	header.p_flags = flags;
	header.p_offset = offset;
	header.p_vaddr = vaddr;
	header.p_paddr = vaddr;
	header.p_filesz = fileSize;
	header.p_memsz = memorySize;
	header.p_align = kPageSize;
}


inline void
set_rela(Elf64_Rela& record, uint64 offset, uint32 symbol, uint32 type,
	int64 addend)
{
	record.r_offset = offset;
	record.r_info = (uint64)symbol << 32 | type;
	record.r_addend = addend;
}


inline void
build_symbols(TestElf& elf)
{
	uint64 base = elf.base;
	Elf64_Sym& value = elf.Symbol(1);
	value.st_name = 1;
	value.st_info = 0x11;	// global object
	value.st_shndx = 2;
	value.st_value = base + kValue;
	value.st_size = 8;
	Elf64_Sym& absolute = elf.Symbol(2);
	absolute.st_name = 7;
	absolute.st_info = 0x10;
	absolute.st_shndx = SHN_ABS;
	absolute.st_value = kAbsoluteValue;
	memcpy(elf.At<void>(kDynamicStrings), kStrings, sizeof(kStrings));
	memcpy(elf.At<void>(kSymbolTable), elf.At<void>(kSymbols),
		3 * sizeof(Elf64_Sym));
	memcpy(elf.At<void>(kSymbolStrings), kStrings, sizeof(kStrings));

	Elf64_Shdr& symbols = elf.Section(1);
	symbols.sh_type = SHT_SYMTAB;
	symbols.sh_offset = kSymbolTable;
	symbols.sh_size = 3 * sizeof(Elf64_Sym);
	symbols.sh_link = 2;
	symbols.sh_entsize = sizeof(Elf64_Sym);
	Elf64_Shdr& strings = elf.Section(2);
	strings.sh_type = SHT_STRTAB;
	strings.sh_offset = kSymbolStrings;
	strings.sh_size = sizeof(kStrings);
}


inline void
build_relocations(TestElf& elf)
{
	uint64 base = elf.base;
	set_rela(elf.Rela(0), base + elf.Place(0), 0, R_X86_64_NONE, 0);
	set_rela(elf.Rela(1), base + elf.Place(1), 0, R_X86_64_RELATIVE,
		base + kValue);
	set_rela(elf.Rela(2), base + elf.Place(2), 1, R_X86_64_64, 8);
	set_rela(elf.Rela(3), base + elf.Place(3), 2, R_X86_64_GLOB_DAT, 0);
	set_rela(elf.Rela(4), base + elf.Place(4), 1, R_X86_64_PC32, -4);
	set_rela(elf.Plt(), base + elf.Place(5), 1, R_X86_64_JUMP_SLOT, 0);

	const int64 tags[kDynamicCount] = { DT_SYMTAB, DT_RELA, DT_RELASZ,
		DT_JMPREL, DT_PLTRELSZ, DT_PLTREL, DT_NULL };
	const uint64 values[kDynamicCount] = { base + kSymbols, base + kRela,
		kRelaCount * sizeof(Elf64_Rela), base + kPlt, sizeof(Elf64_Rela),
		DT_RELA, 0 };
	for (uint32 i = 0; i < kDynamicCount; i++) {
		elf.Dynamic(i).d_tag = tags[i];
		elf.Dynamic(i).d_un.d_val = values[i];
	}
}


// The image linked at base (0 for a module placed anywhere).
inline void
build_test_elf(TestElf& elf, uint64 base)
{
	memset(&elf, 0, sizeof(elf));
	elf.base = base;
	Elf64_Ehdr& header = elf.Header();
	memcpy(header.e_ident, "\x7f" "ELF", 4);
	header.e_ident[EI_CLASS] = ELFCLASS64;
	header.e_ident[EI_DATA] = ELFDATA2LSB;
	header.e_ident[6] = 1;
	header.e_type = 3;
	header.e_machine = 62;
	header.e_version = 1;
	header.e_entry = base + kCode;
	header.e_phoff = sizeof(Elf64_Ehdr);
	header.e_shoff = 0x2100;
	header.e_ehsize = sizeof(Elf64_Ehdr);
	header.e_phentsize = sizeof(Elf64_Phdr);
	header.e_phnum = kHeaderCount;
	header.e_shentsize = sizeof(Elf64_Shdr);
	header.e_shnum = kSectionCount;

	set_program_header(elf.Program(kTextHeader), PT_LOAD, PF_R | PF_X, 0,
		base, kTextEnd, kTextEnd);
	set_program_header(elf.Program(kDataHeader), PT_LOAD, PF_R | PF_W, kData,
		base + kData, kDataFileSize, kDataMemorySize);
	set_program_header(elf.Program(kDynamicHeader), PT_DYNAMIC, PF_R | PF_W,
		kData, base + kData, kDynamicCount * sizeof(Elf64_Dyn),
		kDynamicCount * sizeof(Elf64_Dyn));

	memset(elf.At<void>(kCode), 0x90, kTextEnd - kCode);
	for (uint64 i = kDynamicCount * sizeof(Elf64_Dyn); i < kDataFileSize; i++)
		elf.bytes[kData + i] = 0xd0 + i % 16;
	build_symbols(elf);
	build_relocations(elf);
}


// One file of a mounted memory volume whose contents each load replaces.
class ElfFile {
public:
	ElfFile()
	{
		memory_tree_reset_vfs();
		fVolume = memory_tree_directory(NULL, "elf");
		fFile = memory_tree_file(fVolume, "image", "", 0);
		memory_tree_mount(fVolume);
	}

	~ElfFile() { fVolume->Release(); }

	MemoryDirectory* Volume() const { return fVolume; }
	MemoryFile* File() const { return fFile; }

	status_code Load(const void* data, size_t size, preloaded_image** image)
	{
		if (fFile->SetContents(data, size) != STATUS_OK)
			return STATUS_NO_MEMORY;
		int fd = open_from(fVolume, "image", O_RDONLY);
		if (fd < 0)
			return fd;
		status_code status = elf_load_image(fd, image);
		close(fd);
		return status;
	}

private:
	MemoryDirectory* fVolume;
	MemoryFile* fFile;
};


template<typename Type>
inline Type*
loader_address(uint64 kernelAddress)
{
	void* address = NULL;
	platform_kernel_address_to_bootloader_address(kernelAddress, &address);
	return (Type*)address;
}


// Gives back the memory region of a loaded image; the records stay in the
// kernel-arguments memory, which hands back only its latest block.
inline void
release_image_region(preloaded_image* _image)
{
	preloaded_elf64_image* image = (preloaded_elf64_image*)_image;
	const elf_region& text = image->text_region;
	const elf_region& data = image->data_region;
	const elf_region& first = text.start < data.start ? text : data;
	const elf_region& last = text.start < data.start ? data : text;
	platform_free_region(loader_address<void>(first.start),
		last.start + last.size - first.start);
}


// Where the kernel-arguments memory puts the next image record: the same
// block again when everything since was given back.
inline void*
next_kernel_args_block()
{
	void* block = kernel_args_malloc(PRELOADED_ELF64_IMAGE_SIZE, 1);
	kernel_args_free(block);
	return block;
}


inline int32
region_count()
{
	int32 count = 0;
	for (allocated_region* region = regions_first(); region != NULL;
			region = region->next) {
		count++;
	}
	return count;
}

}	// namespace elf_test

#endif
