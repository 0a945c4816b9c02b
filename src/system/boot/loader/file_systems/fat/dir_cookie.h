#ifndef KELVO_FATFS_DIR_COOKIE_H
#define KELVO_FATFS_DIR_COOKIE_H

// One open iteration over a directory, with the name of the entry it is at.

#include "fat_structures.h"
#include "name_hashes.h"

namespace FATFS {

struct dir_cookie {
	int32 index;			// of the last entry read, -1 before the first
	dir_entry entry;
	off_t entryOffset;		// on the partition
	union {
		char name[2 * kMaxLongNameUnits];					// UTF-8
		uint16 unicodeName[kMaxLongNameUnits];
	};
	uint32 nameLength;		// units held at the end of unicodeName

	// the long name being gathered: whether there is one, the sequence
	// number its next piece has to carry (0 once it is whole) and the
	// checksum of the 8.3 name it belongs to
	bool hasLongName;
	uint8 longNameNext;
	uint8 longNameChecksum;

	// the names handed out by a listing since the start
	NameHashes listedNames;

	dir_cookie();

	void Rewind();

	void ResetName() { nameLength = 0; }
	// Puts up to count units (fewer when a 0 unit comes first) in front of
	// the ones held; false when they do not fit.
	bool AddNameChars(const uint16* units, uint32 count);
	// False when the units are no whole UTF-16 text (an unpaired surrogate)
	// or their UTF-8 form would exceed kMaxNameBytes.
	bool ConvertNameToUTF8();
	// The 8.3 name's code page 437 bytes in UTF-8.
	void Set8_3Name(const char* base, const char* extension);

	// Long-name pieces lie before their 8.3 entry, the end of the name
	// first. A piece is kept only when it starts a name or continues the one
	// gathered with the next sequence number and the same checksum; any
	// other piece drops what was gathered, as does a deleted entry or an
	// entry that is skipped.
	void AddLongNamePiece(const long_name_entry& piece);
	void DropLongName() { hasLongName = false; }
	// The entry's name: the long name gathered when it is whole, belongs to
	// the entry by its checksum, converts and can be looked up; the 8.3
	// name otherwise.
	void SetName(const dir_entry& entry);
};

}	// namespace FATFS

#endif
