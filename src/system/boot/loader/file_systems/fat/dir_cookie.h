#ifndef KELVO_FATFS_DIR_COOKIE_H
#define KELVO_FATFS_DIR_COOKIE_H

// One open iteration over a directory, with the name of the entry it is at.

#include "fat_structures.h"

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

	dir_cookie();

	void Rewind();

	void ResetName() { nameLength = 0; }
	// Puts up to count units (fewer when a 0 unit comes first) in front of
	// the ones held; false when they do not fit.
	bool AddNameChars(const uint16* units, uint32 count);
	// Each unit is encoded on its own; false when the result would exceed
	// kMaxNameBytes.
	bool ConvertNameToUTF8();
	void Set8_3Name(const char* base, const char* extension);
};

}	// namespace FATFS

#endif
