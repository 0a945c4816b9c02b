// Adding entries to a directory: creating files and rewriting the entry of
// a file that grew. A new entry takes the place of the first end mark, or
// the first place of a cluster added to the directory.

#include "directory.h"

#include <ctype.h>
#include <new>

#include "dir_cookie.h"
#include "file.h"
#include "short_name.h"
#include "time_stamp.h"
#include "volume.h"

namespace FATFS {

static bool
same_field(const char* a, const char* b, uint32 length)
{
	for (uint32 i = 0; i < length; i++) {
		if (toupper((uint8)a[i]) != toupper((uint8)b[i]))
			return false;
	}
	return true;
}


static bool
same_short_name(const dir_entry& a, const dir_entry& b)
{
	return same_field(a.fBaseName, b.fBaseName, kBaseNameLength)
		&& same_field(a.fExtension, b.fExtension, kExtensionLength);
}


// Every slot of the chain is looked at, also beyond the first end mark:
// entries still in use may lie there, which other systems count, so their
// names are taken (two entries with one 8.3 name make a broken directory).
// slot is the first end mark, or the first slot past the chain when there
// is none.
status_code
Directory::_FindSlotFor(const dir_entry& entry, int32& _slot)
{
	status_code status = fStream.CheckChain();
	if (status != STATUS_OK)
		return status;

	int32 slot = -1;
	dir_entry existing;
	int32 index = 0;
	for (;; index++) {
		status = _ReadSlot(index, existing, NULL);
		if (status == STATUS_NO_SUCH_ENTRY)
			break;
		if (status != STATUS_OK)
			return status;
		if (existing.FirstByte() == kEndOfDirectory) {
			if (slot < 0)
				slot = index;
			continue;
		}
		if (existing.FirstByte() != kDeletedEntry && !existing.IsLongName()
			&& !existing.IsVolumeLabel() && same_short_name(existing, entry)) {
			return STATUS_ALREADY_EXISTS;
		}
	}
	_slot = slot >= 0 ? slot : index;
	return STATUS_OK;
}


// Only the entry itself is written. The slot after it either begins with 0
// already, so that the directory still ends there, or holds an entry that
// must survive. A cluster added to the directory is zeroed before it is
// linked, so that a failure leaves an empty cluster at worst.
status_code
Directory::_AddEntry(dir_entry& entry, off_t& entryOffset)
{
	int32 slot;
	status_code status = _FindSlotFor(entry, slot);
	if (status != STATUS_OK)
		return status;

	size_t length = kDirEntrySize;
	status = fStream.WriteAt((off_t)slot * kDirEntrySize, &entry, &length,
		&entryOffset);
	if (status == STATUS_OK && length != kDirEntrySize)
		status = STATUS_ERROR;
	return status;
}


status_code
Directory::CreateFile(const char* name, mode_t permissions, Node** _node)
{
	Node* existing = Lookup(name, false);
	if (existing != NULL) {
		existing->Release();
		return STATUS_ALREADY_EXISTS;
	}

	dir_entry entry = {};
	status_code status = make_8_3_name(name, entry.fBaseName,
		entry.fExtension);
	if (status != STATUS_OK)
		return status;

	time_stamp now = current_time_stamp();
	entry.fCreationHundredths = now.hundredths;
	entry.fCreationTime = now.time;
	entry.fModificationTime = now.time;
	entry.fCreationDate = now.date;
	entry.fAccessDate = now.date;
	entry.fModificationDate = now.date;

	off_t entryOffset;
	status = _AddEntry(entry, entryOffset);
	if (status != STATUS_OK)
		return status;

	File* file = new(std::nothrow) File(fVolume, entryOffset, 0, 0, name);
	if (file == NULL)
		return STATUS_NO_MEMORY;
	*_node = file;
	return STATUS_OK;
}


status_code
Directory::UpdateDirEntry(Volume& volume, off_t dirEntryOffset,
	uint32 firstCluster, uint32 size)
{
	if (dirEntryOffset == 0)
		return STATUS_INVALID_ARGUMENT;

	boot::CachedBlock cachedBlock = volume.BlockBuffer();
	status_code status = cachedBlock.Load(
		dirEntryOffset >> volume.BlockShift());
	if (status != STATUS_OK)
		return status;

	dir_entry* entry = (dir_entry*)(cachedBlock.Block()
		+ (dirEntryOffset & (volume.BlockSize() - 1)));
	entry->SetCluster(firstCluster, volume.FatBits());
	entry->SetSize(size);
	return cachedBlock.Flush();
}

}	// namespace FATFS
