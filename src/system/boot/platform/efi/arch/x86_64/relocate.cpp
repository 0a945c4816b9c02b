// Self-relocation of the image: the firmware may load it anywhere without
// applying any fix-up, so the image applies its own relative relocations.

#include "relocate.h"


// The linked value in place already holds the unrelocated address, so the
// addend is not needed; records of other types are skipped. Only whole
// records are read: a table size that is no multiple of the record size
// leaves the trailing bytes alone.
extern "C" EFI_STATUS
_relocate(addr_t base, const image_dynamic_entry* dynamic)
{
	bool hasTable = false;
	bool hasEntrySize = false;
	addr_t table = 0;
	uint64 remaining = 0;
	uint64 entrySize = 0;
	for (; dynamic->tag != kDynamicNull; dynamic++) {
		if (dynamic->tag == kDynamicRela) {
			hasTable = true;
			table = base + dynamic->value;
		} else if (dynamic->tag == kDynamicRelaSize)
			remaining = dynamic->value;
		else if (dynamic->tag == kDynamicRelaEntrySize) {
			hasEntrySize = true;
			entrySize = dynamic->value;
		}
	}

	if (!hasTable && !hasEntrySize)
		return EFI_SUCCESS;
	if (!hasTable || !hasEntrySize || entrySize < sizeof(image_relocation))
		return EFI_LOAD_ERROR;

	for (; remaining >= entrySize; remaining -= entrySize, table += entrySize) {
		const image_relocation* relocation = (const image_relocation*)table;
		if ((uint32)relocation->info == kRelocationRelative)
			*(uint64*)(base + relocation->offset) += base;
	}
	return EFI_SUCCESS;
}
