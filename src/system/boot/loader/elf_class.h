#ifndef KELVO_LOADER_ELF_CLASS_H
#define KELVO_LOADER_ELF_CLASS_H

// The ELF class the loader handles, with the types of its records and the
// way from a kernel address of an image to the loader's own address.

#include <boot/platform.h>
#include <boot/preloaded_image.h>

struct ELF64Class {
	static const uint8 kIdentClass = ELFCLASS64;

	typedef Elf64_Ehdr Header;
	typedef Elf64_Phdr ProgramHeader;
	typedef Elf64_Shdr SectionHeader;
	typedef Elf64_Sym Symbol;
	typedef preloaded_elf64_image ImageType;

	// An untranslatable address means the loader's own bookkeeping is broken.
	template<typename Type>
	static Type* Map(uint64 kernelAddress)
	{
		void* address;
		if (platform_kernel_address_to_bootloader_address(kernelAddress,
				&address) != STATUS_OK) {
			panic("Couldn't convert address %#lx", (unsigned long)kernelAddress);
		}
		return (Type*)address;
	}
};

// A read of exactly size bytes at offset of the image file; offsets past
// what a file position can hold fail like reads past the file's end.
bool elf_read_exactly(int fd, uint64 offset, void* buffer, size_t size);

// Copies the symbol table and its string table from the file's section
// headers into kernel-arguments memory. Leaves the image without symbols
// when they cannot be copied.
void elf_copy_symbols(int fd, preloaded_elf64_image* image);

#endif
