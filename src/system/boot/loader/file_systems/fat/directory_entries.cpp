// Adding entries to a directory: creating files and rewriting the entry of
// a file that grew. Entries are only ever appended at the end mark, within
// the clusters the directory already has.

#include "directory.h"

#include <ctype.h>
#include <new>

#include "cached_block.h"
#include "dir_cookie.h"
#include "file.h"
#include "short_name.h"
#include "volume.h"

namespace FATFS {

// the time stamps of created files: 31 December 2107, 23:59:58
static const uint8 kCreationHundredths = 199;
static const uint16 kTimeStamp = 0xbf7d;
static const uint16 kDateStamp = 0xff9f;


static bool
same_field(const char* a, const char* b, uint32 length)
{
	for (uint32 i = 0; i < length; i++) {
		if (toupper((uint8)a[i]) != toupper((uint8)b[i]))
			return false;
	}
	return true;
}


// Counts the entries up to the end mark, once; afterwards the size is known.
// Where no cluster holds the next entry (the chain, or the part of it that
// is looked at, ends) the directory ends too.
int64
Directory::_GetStreamSize()
{
	if (fStream.Size() != kUnknownSize)
		return fStream.Size();

	for (off_t pos = 0;; pos += kDirEntrySize) {
		off_t block;
		off_t offset;
		if (fStream.FindBlock(pos, block, offset) != STATUS_OK) {
			fStream.SetSize(pos);
			return pos;
		}
		dir_entry entry;
		size_t length = kDirEntrySize;
		status_code status = fStream.ReadAt(pos, &entry, &length);
		if (status != STATUS_OK)
			return status;
		if (length < kDirEntrySize || entry.FirstByte() == kEndOfDirectory) {
			fStream.SetSize(pos);
			return pos;
		}
	}
}


// The new end mark goes first: should the entry itself not be written, the
// directory still ends where it did. A directory is never grown: a cluster
// added to it would hold stale bytes, and entries beyond the clusters that
// are looked at could not be found again (nor their names be kept unique).
status_code
Directory::_AddEntry(dir_entry& entry, off_t& entryOffset)
{
	int64 size = _GetStreamSize();
	if (size < 0)
		return size;
	off_t block;
	off_t offset;
	if (fStream.FindBlock(size, block, offset) != STATUS_OK)
		return STATUS_NO_SPACE;
	off_t newSize = size + kDirEntrySize;

	status_code status = STATUS_OK;
	if ((newSize & (fVolume.ClusterSize() - 1)) != 0) {
		uint8 endMark = kEndOfDirectory;
		size_t length = 1;
		status = fStream.WriteAt(newSize, &endMark, &length);
		if (status == STATUS_OK && length != 1)
			status = STATUS_ERROR;
	}
	if (status == STATUS_OK) {
		size_t length = kDirEntrySize;
		status = fStream.WriteAt(size, &entry, &length, &entryOffset);
		if (status == STATUS_OK && length != kDirEntrySize)
			status = STATUS_ERROR;
	}
	fStream.SetSize(status == STATUS_OK ? newSize : size);
	return status;
}


// A long name hides the 8.3 name beside it from lookups; two entries with
// one 8.3 name would make a broken directory.
bool
Directory::_HasShortName(const char* base, const char* extension)
{
	dir_cookie cookie;
	while (GetNextEntry(&cookie, 0, 0) == STATUS_OK) {
		if (same_field(cookie.entry.fBaseName, base, kBaseNameLength)
			&& same_field(cookie.entry.fExtension, extension,
				kExtensionLength)) {
			return true;
		}
	}
	return false;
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
	if (_HasShortName(entry.fBaseName, entry.fExtension))
		return STATUS_ALREADY_EXISTS;

	entry.fCreationHundredths = kCreationHundredths;
	entry.fCreationTime = kTimeStamp;
	entry.fModificationTime = kTimeStamp;
	entry.fCreationDate = kDateStamp;
	entry.fAccessDate = kDateStamp;
	entry.fModificationDate = kDateStamp;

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

	CachedBlock cachedBlock(volume);
	status_code status = cachedBlock.SetTo(
		dirEntryOffset >> volume.BlockShift(), CachedBlock::READ);
	if (status != STATUS_OK)
		return status;

	dir_entry* entry = (dir_entry*)(cachedBlock.Block()
		+ (dirEntryOffset & (volume.BlockSize() - 1)));
	entry->SetCluster(firstCluster, volume.FatBits());
	entry->SetSize(size);
	return cachedBlock.Flush();
}

}	// namespace FATFS
