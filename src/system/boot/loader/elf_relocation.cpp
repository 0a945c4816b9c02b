// Relocating a loaded ELF image: its dynamic section names the symbol and
// relocation tables, each of which must lie inside the image before it is
// read; the architecture's routines then apply the records.

#include <string.h>

#include <boot/elf.h>
#include <boot/platform.h>

#include "elf_class.h"

namespace {

inline bool
range_inside(uint64 base, uint64 size, uint64 address, uint64 length)
{
	return address >= base && address - base <= size
		&& length <= size - (address - base);
}


// The tables the dynamic section points to, as kernel addresses.
struct DynamicTables {
	uint64 symbols;
	uint64 rel;
	uint64 rela;
	uint64 plt;
};


// The loader address of a table, when length bytes of it lie inside the
// image (a pointer tag that was not given stays null).
template<typename Type>
status_code
map_table(preloaded_elf64_image* image, uint64 kernelAddress, uint64 length,
	FixedWidthPointer<Type>& table)
{
	if (kernelAddress == 0)
		return STATUS_OK;
	if (!boot_elf_image_holds(image, kernelAddress, length)) {
		dprintf("elf: a table of the dynamic section lies outside the image\n");
		return STATUS_BAD_DATA;
	}
	table = ELF64Class::Map<Type>(kernelAddress);
	return STATUS_OK;
}


// Walks the dynamic section up to DT_NULL, or its end when it has none.
void
read_dynamic_section(preloaded_elf64_image* image, DynamicTables& tables)
{
	const Elf64_Dyn* entries = ELF64Class::Map<Elf64_Dyn>(
		image->dynamic_section.start);
	uint64 count = image->dynamic_section.size / sizeof(Elf64_Dyn);
	uint64 delta = image->text_region.delta;
	for (uint64 i = 0; i < count && entries[i].d_tag != DT_NULL; i++) {
		uint64 value = entries[i].d_un.d_val;
		switch (entries[i].d_tag) {
			case DT_PLTRELSZ:
				image->plt_size = value;
				break;
			case DT_SYMTAB:
				tables.symbols = delta + value;
				break;
			case DT_RELA:
				tables.rela = delta + value;
				break;
			case DT_RELASZ:
				image->rela_size = value;
				break;
			case DT_REL:
				tables.rel = delta + value;
				break;
			case DT_RELSZ:
				image->rel_size = value;
				break;
			case DT_PLTREL:
				image->plt_reloc_type = value;
				break;
			case DT_JMPREL:
				tables.plt = delta + value;
				break;
		}
	}
}


status_code
map_tables(preloaded_elf64_image* image, const DynamicTables& tables)
{
	status_code status = map_table(image, tables.symbols, sizeof(Elf64_Sym),
		image->dynamic_symbols);
	if (status == STATUS_OK)
		status = map_table(image, tables.rel, image->rel_size, image->rel_table);
	if (status == STATUS_OK) {
		status = map_table(image, tables.rela, image->rela_size,
			image->rela_table);
	}
	if (status == STATUS_OK)
		status = map_table(image, tables.plt, image->plt_size, image->plt_table);
	return status;
}


status_code
apply_relocations(preloaded_elf64_image* image)
{
	// the sizes lie inside an image of at most 1 GiB, so they fit an int
	status_code status = STATUS_OK;
	if (image->rel_table != NULL) {
		status = boot_arch_elf_relocate_rel(image, image->rel_table,
			(int)image->rel_size);
	}
	if (status == STATUS_OK && image->plt_table != NULL) {
		if (image->plt_reloc_type == DT_REL) {
			status = boot_arch_elf_relocate_rel(image,
				(Elf64_Rel*)image->plt_table.Pointer(), (int)image->plt_size);
		} else {
			status = boot_arch_elf_relocate_rela(image, image->plt_table,
				(int)image->plt_size);
		}
	}
	if (status == STATUS_OK && image->rela_table != NULL) {
		status = boot_arch_elf_relocate_rela(image, image->rela_table,
			(int)image->rela_size);
	}
	return status;
}

}	// namespace


bool
boot_elf_image_holds(const preloaded_elf64_image* image, uint64 kernelAddress,
	uint64 size)
{
	return range_inside(image->text_region.start, image->text_region.size,
			kernelAddress, size)
		|| range_inside(image->data_region.start, image->data_region.size,
			kernelAddress, size);
}


status_code
elf_relocate_image(preloaded_image* _image)
{
	if (_image->elf_class != ELFCLASS64)
		return STATUS_ERROR;
	preloaded_elf64_image* image = (preloaded_elf64_image*)_image;

	image->dynamic_symbols = NULL;
	image->rel_table = NULL;
	image->rel_size = 0;
	image->rela_table = NULL;
	image->rela_size = 0;
	image->plt_table = NULL;
	image->plt_size = 0;
	image->plt_reloc_type = 0;
	if (image->dynamic_section.start == 0)
		return STATUS_ERROR;

	DynamicTables tables = {};
	read_dynamic_section(image, tables);
	status_code status = map_tables(image, tables);
	if (status != STATUS_OK)
		return status;
	if (image->dynamic_symbols == NULL)
		return STATUS_ERROR;
	return apply_relocations(image);
}


status_code
boot_elf_resolve_symbol(preloaded_elf64_image* image, Elf64_Sym* symbol,
	uint64* value)
{
	switch (symbol->st_shndx) {
		case SHN_ABS:
			*value = symbol->st_value;
			return STATUS_OK;
		case SHN_COMMON:
			return STATUS_ERROR;
		case SHN_UNDEF:
			return STATUS_SYMBOL_NOT_FOUND;
		default:
			*value = image->text_region.delta + symbol->st_value;
			return STATUS_OK;
	}
}


status_code
boot_elf_dynamic_symbol(preloaded_elf64_image* image, uint32 index,
	Elf64_Sym** _symbol)
{
	// the table's kernel address, from its place in the region it lies in
	addr_t table = (addr_t)image->dynamic_symbols.Pointer();
	const elf_region* regions[] = { &image->text_region, &image->data_region };
	for (size_t i = 0; i < 2; i++) {
		const elf_region& region = *regions[i];
		addr_t base = (addr_t)ELF64Class::Map<uint8>(region.start);
		if (!range_inside(base, region.size, table, 0))
			continue;
		uint64 offset = table - base + (uint64)index * sizeof(Elf64_Sym);
		if (!range_inside(0, region.size, offset, sizeof(Elf64_Sym)))
			continue;
		*_symbol = (Elf64_Sym*)(base + offset);
		return STATUS_OK;
	}
	dprintf("elf: symbol %u lies past the dynamic symbol table\n",
		(unsigned)index);
	return STATUS_BAD_DATA;
}


void
boot_elf64_set_relocation(uint64 kernelAddress, uint64 value)
{
	memcpy(ELF64Class::Map<uint8>(kernelAddress), &value, sizeof(value));
}
