// Directories of a FAT volume: iterating over their entries, with long
// names, and looking names up.

#include "directory.h"

#include <new>
#include <string.h>

#include "dir_cookie.h"
#include "file.h"
#include "volume.h"

namespace FATFS {

// what the node-level operations list: everything but volume labels
static const uint8 kEntryMask = kAttributeVolumeLabel;
static const uint8 kEntryMatch = 0;


ino_t
inode_for_cluster(uint32 cluster)
{
	return (uint32)((cluster & 0xffff) << 16);
}


Directory::Directory(Volume& volume, uint32 cluster, const char* name)
	:
	fVolume(volume),
	fStream(volume, cluster, kUnknownSize, name)
{
}


status_code
Directory::Open(void** _cookie, int mode)
{
	return _OpenWithCookie(_cookie, mode, new(std::nothrow) dir_cookie);
}


status_code
Directory::Close(void* cookie)
{
	return _CloseWithCookie((dir_cookie*)cookie);
}


status_code
Directory::GetName(char* nameBuffer, size_t bufferSize) const
{
	if (this == fVolume.Root())
		fVolume.GetName(nameBuffer, bufferSize);
	else
		fStream.GetName(nameBuffer, bufferSize);
	return STATUS_OK;
}


ino_t
Directory::Inode() const
{
	return inode_for_cluster(fStream.FirstCluster());
}


status_code
Directory::GetNextEntry(dir_cookie* cookie, uint8 mask, uint8 match)
{
	bool longName = false;
	while (true) {
		cookie->index++;
		size_t length = kDirEntrySize;
		off_t diskOffset;
		if (fStream.ReadAt((off_t)cookie->index * kDirEntrySize,
				&cookie->entry, &length, &diskOffset) != STATUS_OK
			|| length != kDirEntrySize) {
			return STATUS_NO_SUCH_ENTRY;
		}
		cookie->entryOffset = diskOffset;

		const dir_entry& entry = cookie->entry;
		if (entry.FirstByte() == kEndOfDirectory) {
			// stays at the end mark, whatever lies beyond it
			cookie->index--;
			return STATUS_NO_SUCH_ENTRY;
		}
		if (entry.FirstByte() == kDeletedEntry)
			continue;
		if (entry.IsLongName()) {
			const long_name_entry& part = (const long_name_entry&)entry;
			if ((part.fSequence & kLastLongNameEntry) != 0) {
				cookie->ResetName();
				longName = true;
			}
			uint16 units[kLongNameUnitsPerEntry];
			part.GetUnits(units);
			if (cookie->AddNameChars(units, kLongNameUnitsPerEntry))
				longName = true;
			continue;
		}
		if (entry.IsVolumeLabel() || (entry.fAttributes & mask) != match)
			continue;

		if (!longName || !cookie->ConvertNameToUTF8())
			cookie->Set8_3Name(entry.fBaseName, entry.fExtension);
		return STATUS_OK;
	}
}


status_code
Directory::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	dir_cookie* dirCookie = (dir_cookie*)cookie;
	status_code status = GetNextEntry(dirCookie, kEntryMask, kEntryMatch);
	if (status != STATUS_OK)
		return status;
	strlcpy(nameBuffer, dirCookie->name, bufferSize);
	return STATUS_OK;
}


status_code
Directory::GetNextNode(void* cookie, Node** node)
{
	return STATUS_ERROR;
}


status_code
Directory::Rewind(void* cookie)
{
	((dir_cookie*)cookie)->Rewind();
	return STATUS_OK;
}


bool
Directory::IsEmpty()
{
	dir_cookie cookie;
	return GetNextEntry(&cookie, kEntryMask, kEntryMatch) != STATUS_OK;
}


Node*
Directory::LookupDontTraverse(const char* name)
{
	if (strcmp(name, ".") == 0) {
		Acquire();
		return this;
	}

	dir_cookie cookie;
	while (GetNextEntry(&cookie, kEntryMask, kEntryMatch) == STATUS_OK) {
		if (strcasecmp(cookie.name, name) != 0)
			continue;

		const dir_entry& entry = cookie.entry;
		uint32 cluster = entry.Cluster(32);
		if (entry.IsFile()) {
			return new(std::nothrow) File(fVolume, cookie.entryOffset,
				cluster, entry.Size(), name);
		}
		if (entry.IsDir()) {
			return new(std::nothrow) Directory(fVolume, cluster, name);
		}
		return NULL;
	}
	return NULL;
}

}	// namespace FATFS
