// Directories of a FAT volume: iterating over their entries, with long
// names, and looking names up.

#include "directory.h"

#include <new>
#include <string.h>

#include <boot/entry_name.h>
#include <boot/platform.h>
#include <boot/utf16.h>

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
	fStream(volume, cluster, kUnknownSize, name, true)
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


// STATUS_NO_SUCH_ENTRY beyond the directory's last cluster.
status_code
Directory::_ReadSlot(int32 index, dir_entry& entry, off_t* offset)
{
	off_t pos = (off_t)index * kDirEntrySize;
	if (index < 0
		|| pos >= (off_t)fStream.ClusterCount() << fVolume.ClusterShift()) {
		return STATUS_NO_SUCH_ENTRY;
	}
	size_t length = kDirEntrySize;
	status_code status = fStream.ReadAt(pos, &entry, &length, offset);
	if (status == STATUS_OK && length != kDirEntrySize)
		status = STATUS_IO_ERROR;
	return status;
}


// The entries a directory has for itself and its parent are the only ones
// named "." and "..".
static bool
has_listable_name(const dir_entry& entry, const char* name)
{
	return is_valid_entry_name(name) || (entry.IsDir()
		&& (strcmp(name, ".") == 0 || strcmp(name, "..") == 0));
}


// A new iteration walks the chain again: another node of the directory may
// have grown it.
status_code
Directory::GetNextEntry(dir_cookie* cookie, uint8 mask, uint8 match)
{
	if (cookie->index < 0) {
		status_code status = fStream.CheckChain();
		if (status != STATUS_OK)
			return status;
	}
	cookie->DropLongName();
	while (true) {
		cookie->index++;
		const dir_entry& entry = cookie->entry;
		status_code status = _ReadSlot(cookie->index, cookie->entry,
			&cookie->entryOffset);
		if (status != STATUS_OK)
			return status;

		if (entry.FirstByte() == kEndOfDirectory) {
			// stays at the end mark, whatever lies beyond it
			cookie->index--;
			return STATUS_NO_SUCH_ENTRY;
		}
		if (entry.IsLongName() && entry.FirstByte() != kDeletedEntry) {
			cookie->AddLongNamePiece((const long_name_entry&)entry);
			continue;
		}
		if (entry.FirstByte() == kDeletedEntry || entry.IsVolumeLabel()
			|| (entry.fAttributes & mask) != match) {
			cookie->DropLongName();
			continue;
		}

		cookie->SetName(entry);
		if (!has_listable_name(entry, cookie->name)) {
			dprintf("fat: entry %d of the directory at cluster %u is named "
				"\"%s\", which cannot be looked up; skipped\n",
				(int)cookie->index, fStream.FirstCluster(), cookie->name);
			continue;
		}
		return STATUS_OK;
	}
}


// Lookups find the first entry of a name, whatever its letter case: an
// entry whose name an earlier one has already is not listed.
status_code
Directory::_ListedBefore(dir_cookie* cookie, bool& listed)
{
	bool seen;
	status_code status = cookie->listedNames.Add(cookie->name, seen);
	listed = false;
	if (status != STATUS_OK || !seen)
		return status;

	// the same hash: an earlier name may still differ
	dir_cookie earlier;
	while (!listed && (status = GetNextEntry(&earlier, kEntryMask,
			kEntryMatch)) == STATUS_OK && earlier.index < cookie->index) {
		listed = strcasecmp(earlier.name, cookie->name) == 0;
	}
	if (listed) {
		dprintf("fat: entry %d of the directory at cluster %u repeats the "
			"name \"%s\"; skipped\n", (int)cookie->index,
			fStream.FirstCluster(), cookie->name);
	}
	return status == STATUS_NO_SUCH_ENTRY ? STATUS_OK : status;
}


status_code
Directory::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	dir_cookie* dirCookie = (dir_cookie*)cookie;
	while (true) {
		status_code status = GetNextEntry(dirCookie, kEntryMask, kEntryMatch);
		bool listed;
		if (status == STATUS_OK)
			status = _ListedBefore(dirCookie, listed);
		if (status != STATUS_OK)
			return status;
		if (!listed)
			break;
	}
	copy_utf8(nameBuffer, dirCookie->name, bufferSize);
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


// A directory that cannot be read is not empty.
bool
Directory::IsEmpty()
{
	dir_cookie cookie;
	return GetNextEntry(&cookie, kEntryMask, kEntryMatch)
		== STATUS_NO_SUCH_ENTRY;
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
			// a ".." entry names the root directory by cluster 0
			if (cluster == 0 && strcmp(name, "..") == 0)
				cluster = fVolume.RootDirCluster();
			return new(std::nothrow) Directory(fVolume, cluster, name);
		}
		return NULL;
	}
	return NULL;
}

}	// namespace FATFS
