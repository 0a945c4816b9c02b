// The symbol table of an ELF image and its string table, copied from the
// file's sections for the kernel. Any fault of the section headers leaves
// the image without symbols and loses nothing else.

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

#include "elf_class.h"

namespace {

typedef ELF64Class::SectionHeader SectionHeader;
typedef ELF64Class::Symbol Symbol;


// A section worth copying lies wholly inside the file (so that no memory is
// taken for bytes that cannot be read) and its size fits the record's
// 32-bit fields.
bool
is_copyable_section(const SectionHeader& section, uint64 fileSize)
{
	uint64 end;
	return section.sh_size > 0 && section.sh_size <= UINT32_MAX
		&& !__builtin_add_overflow(section.sh_offset, section.sh_size, &end)
		&& end <= fileSize;
}


void*
copy_section(int fd, const SectionHeader& section)
{
	void* copy = kernel_args_malloc(section.sh_size, 1);
	if (copy == NULL)
		return NULL;
	if (!elf_read_exactly(fd, section.sh_offset, copy, section.sh_size)) {
		kernel_args_free(copy);
		return NULL;
	}
	return copy;
}


SectionHeader*
read_section_headers(int fd, const Elf64_Ehdr& header)
{
	if (header.e_shoff == 0 || header.e_shnum == 0
		|| header.e_shentsize != sizeof(SectionHeader)) {
		return NULL;
	}
	size_t size = (size_t)header.e_shnum * sizeof(SectionHeader);
	SectionHeader* sections = (SectionHeader*)malloc(size);
	if (sections == NULL) {
		dprintf("error allocating space for section headers\n");
		return NULL;
	}
	if (!elf_read_exactly(fd, header.e_shoff, sections, size)) {
		free(sections);
		return NULL;
	}
	return sections;
}


// The first symbol table whose linked section is a string table.
void
copy_symbols(int fd, preloaded_elf64_image* image,
	const SectionHeader* sections, uint32 count, uint64 fileSize)
{
	const SectionHeader* symbols = NULL;
	for (uint32 i = 0; i < count && symbols == NULL; i++) {
		if (sections[i].sh_type == SHT_SYMTAB)
			symbols = &sections[i];
	}
	if (symbols == NULL || symbols->sh_link >= count)
		return;
	const SectionHeader& strings = sections[symbols->sh_link];
	if (strings.sh_type != SHT_STRTAB || !is_copyable_section(*symbols, fileSize)
		|| !is_copyable_section(strings, fileSize)) {
		return;
	}

	Symbol* symbolCopy = (Symbol*)copy_section(fd, *symbols);
	if (symbolCopy == NULL)
		return;
	char* stringCopy = (char*)copy_section(fd, strings);
	if (stringCopy == NULL) {
		kernel_args_free(symbolCopy);
		return;
	}

	image->symbols = symbolCopy;
	image->symbol_count = symbols->sh_size / sizeof(Symbol);
	image->symbol_strings = stringCopy;
	image->symbol_strings_size = strings.sh_size;
}

}	// namespace


void
elf_copy_symbols(int fd, preloaded_elf64_image* image)
{
	struct stat stat;
	if (fstat(fd, &stat) != 0)
		return;
	SectionHeader* sections = read_section_headers(fd, image->elf_header);
	if (sections == NULL)
		return;
	copy_symbols(fd, image, sections, image->elf_header.e_shnum, stat.st_size);
	free(sections);
}
