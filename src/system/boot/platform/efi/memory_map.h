#ifndef KELVO_EFI_MEMORY_MAP_H
#define KELVO_EFI_MEMORY_MAP_H

// The firmware's memory map, read as outside input: the descriptor size
// and the entries are checked before anything relies on them.

#include <efi/uefi/types.h>

class MemoryMap {
public:
	MemoryMap(const void* entries, size_t size, size_t descriptorSize);

	// Whether the descriptor size can describe entries at all (at least one
	// descriptor, a multiple of 8 bytes); a map that cannot has no entries.
	bool IsUsable() const { return fCount != 0 || fSize == 0; }
	size_t Count() const { return fCount; }

	// The entry, or null when it fails its checks: no pages, a start that
	// is not page-aligned, or an end beyond 2^64.
	const efi_memory_descriptor* EntryAt(size_t index) const;

	// The entry's end; only for entries EntryAt() hands out.
	static uint64 EntryEnd(const efi_memory_descriptor& entry);

	// One log line per entry, and one per entry that is skipped.
	void Dump() const;

	// A log line for each entry that EntryAt() skips.
	void ReportSkippedEntries() const;

private:
	const uint8*	fEntries;
	size_t			fSize;
	size_t			fDescriptorSize;
	size_t			fCount;
};

// The UEFI name of a memory type, "unknown" for types beyond the standard.
const char* memory_type_name(uint32 type);

#endif
