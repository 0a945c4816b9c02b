// The x86-64 relocation records: each names its place and symbol, both of
// which must lie inside the image before anything is written.

#include <string.h>

#include <boot/elf.h>
#include <boot/platform.h>

#include "elf_class.h"


// Applies relocation records that carry their own addend and refuses the form without one. For
// each record the symbol value comes first, then the value to write and its width, then the check
// of the place against the image, and only then the write. The first failing record ends the pass,
// and the records before it stay applied.
status_code
boot_arch_elf_relocate_rel(preloaded_elf64_image* image, Elf64_Rel* rel,
	int length)
{
	dprintf("arch_elf_relocate_rel: not supported on x86_64\n");
	return STATUS_ERROR;
}


static status_code
resolve_record_symbol(preloaded_elf64_image* image, uint32 index,
	uint64* value)
{
	*value = 0;
	// Index 0 stands for no symbol, so S stays 0 and records such as RELATIVE need no table
	// lookup.
	if (index == 0)
		return STATUS_OK;
	Elf64_Sym* symbol;
	status_code status = boot_elf_dynamic_symbol(image, index, &symbol);
	if (status != STATUS_OK)
		return status;
	return boot_elf_resolve_symbol(image, symbol, value);
}


// The value a record writes and its width in bytes (0: nothing).
static status_code
relocation_value(const Elf64_Rela& record, uint64 S, uint64 P, uint64 delta,
	uint64* value, size_t* width)
{
	// A negative addend wraps here, and the modular sums below still subtract: -4 takes 4 from S.
	uint64 A = record.r_addend;
	*width = sizeof(uint64);
	switch (ELF64_R_TYPE(record.r_info)) {
		case R_X86_64_NONE:
			*width = 0;
			return STATUS_OK;
		case R_X86_64_64:
		case R_X86_64_GLOB_DAT:
		case R_X86_64_JUMP_SLOT:
			*value = S + A;
			return STATUS_OK;
		case R_X86_64_PC32:
		{
			// a distance that does not fit would send the code elsewhere
			int64 distance = (int64)(S + A - P);
			// A distance of 0x80000000 becomes negative as an int32 and is refused; -4 survives
			// and is stored as 0xfffffffc.
			if (distance != (int32)distance) {
				dprintf("elf: PC32 relocation out of range\n");
				return STATUS_BAD_DATA;
			}
			*value = (uint32)distance;
			*width = sizeof(uint32);
			return STATUS_OK;
		}
		case R_X86_64_RELATIVE:
			*value = delta + A;
			return STATUS_OK;
		default:
			dprintf("arch_elf_relocate_rela: unhandled relocation type %d\n",
				(int)ELF64_R_TYPE(record.r_info));
			return STATUS_BAD_DATA;
	}
}


status_code
boot_arch_elf_relocate_rela(preloaded_elf64_image* image, Elf64_Rela* rel,
	int length)
{
	uint64 delta = image->text_region.delta;
	// The division drops an incomplete record at the end: 50 bytes hold two records of 24.
	int count = length / (int)sizeof(Elf64_Rela);
	for (int i = 0; i < count; i++) {
		const Elf64_Rela& record = rel[i];
		uint64 S;
		status_code status = resolve_record_symbol(image,
			ELF64_R_SYM(record.r_info), &S);
		if (status != STATUS_OK)
			return status;

		uint64 P = delta + record.r_offset;
		uint64 value;
		size_t width;
		status = relocation_value(record, S, P, delta, &value, &width);
		if (status != STATUS_OK)
			return status;
		// Must precede the uses of value, which a NONE record leaves unset.
		if (width == 0)
			continue;
		if (!boot_elf_image_holds(image, P, width)) {
			dprintf("elf: relocation %d writes outside the image\n", i);
			return STATUS_BAD_DATA;
		}
		if (width == sizeof(uint64))
			boot_elf64_set_relocation(P, value);
		else {
			uint32 value32 = value;
			memcpy(ELF64Class::Map<uint8>(P), &value32, sizeof(value32));
		}
	}
	return STATUS_OK;
}
