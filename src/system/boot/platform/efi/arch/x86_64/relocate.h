#ifndef KELVO_EFI_X86_64_RELOCATE_H
#define KELVO_EFI_X86_64_RELOCATE_H

// The image's own ELF dynamic section and relocation records, as far as the
// start-up relocation reads them (ELF-64 for x86-64).

#include <efi/uefi/types.h>

struct image_dynamic_entry {
	int64 tag;
	uint64 value;
};

struct image_relocation {
	uint64 offset;
	uint64 info;
	int64 addend;
};

// dynamic section tags
enum {
	kDynamicNull = 0,
	kDynamicRela = 7,
	kDynamicRelaSize = 8,
	kDynamicRelaEntrySize = 9,
};

// relocation types (the low 32 bits of info)
enum {
	kRelocationNone = 0,
	kRelocationRelative = 8,
};

// Applies the image's relative relocations for the load address base; runs
// before anything else, so it uses no global data. EFI_LOAD_ERROR when the
// dynamic section names only one of the table and its record size.
extern "C" EFI_STATUS _relocate(addr_t base,
	const image_dynamic_entry* dynamic);

#endif
