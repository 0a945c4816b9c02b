#ifndef KELVO_FATFS_NAME_HASHES_H
#define KELVO_FATFS_NAME_HASHES_H

// The names a listing has handed out so far, as hashes that ignore ASCII
// letter case as lookups do: a name met again may be a duplicate, which the
// listing then checks.

#include <system/defs.h>

namespace FATFS {

class NameHashes {
public:
	NameHashes();
	~NameHashes();
	NameHashes(const NameHashes&) = delete;
	NameHashes& operator=(const NameHashes&) = delete;

	void Clear();
	// Whether the name's hash was added before; adds it when not.
	status_code Add(const char* name, bool& seenBefore);

private:
	bool _Insert(uint32 hash);
	status_code _Grow();

	uint32* fSlots;			// open addressing; 0 is a free slot
	uint32 fCapacity;		// a power of two, or 0
	uint32 fCount;
};

}	// namespace FATFS

#endif
