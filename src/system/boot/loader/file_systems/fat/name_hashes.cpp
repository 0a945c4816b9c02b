// A set of name hashes with open addressing, grown to stay at most half
// full.

#include "name_hashes.h"

#include <ctype.h>
#include <stdlib.h>

namespace FATFS {

static const uint32 kInitialCapacity = 64;


// FNV-1a over the upper-case bytes; never 0, which marks a free slot.
static uint32
name_hash(const char* name)
{
	uint32 hash = 2166136261u;
	for (; *name != '\0'; name++) {
		hash ^= (uint8)toupper((uint8)*name);
		hash *= 16777619u;
	}
	return hash != 0 ? hash : 1;
}


NameHashes::NameHashes()
	:
	fSlots(NULL),
	fCapacity(0),
	fCount(0)
{
}


NameHashes::~NameHashes()
{
	free(fSlots);
}


void
NameHashes::Clear()
{
	for (uint32 i = 0; i < fCapacity; i++)
		fSlots[i] = 0;
	fCount = 0;
}


// False when the hash was there already.
bool
NameHashes::_Insert(uint32 hash)
{
	uint32 mask = fCapacity - 1;
	for (uint32 slot = hash & mask;; slot = (slot + 1) & mask) {
		if (fSlots[slot] == hash)
			return false;
		if (fSlots[slot] == 0) {
			fSlots[slot] = hash;
			fCount++;
			return true;
		}
	}
}


status_code
NameHashes::_Grow()
{
	uint32* oldSlots = fSlots;
	uint32 oldCapacity = fCapacity;
	uint32 capacity = oldCapacity == 0 ? kInitialCapacity : oldCapacity * 2;
	uint32* slots = (uint32*)calloc(capacity, sizeof(uint32));
	if (slots == NULL)
		return STATUS_NO_MEMORY;

	fSlots = slots;
	fCapacity = capacity;
	fCount = 0;
	for (uint32 i = 0; i < oldCapacity; i++) {
		if (oldSlots[i] != 0)
			_Insert(oldSlots[i]);
	}
	free(oldSlots);
	return STATUS_OK;
}


status_code
NameHashes::Add(const char* name, bool& seenBefore)
{
	if (2 * (fCount + 1) > fCapacity) {
		status_code status = _Grow();
		if (status != STATUS_OK)
			return status;
	}
	seenBefore = !_Insert(name_hash(name));
	return STATUS_OK;
}

}	// namespace FATFS
