#ifndef KELVO_FATFS_DIRECTORY_H
#define KELVO_FATFS_DIRECTORY_H

// A directory of a FAT volume as a VFS node: the entries of its whole
// cluster chain, up to the first end mark. Entries are added at the end
// mark; a directory without one grows by a cluster.

#include <boot/vfs.h>

#include "fat_structures.h"
#include "stream.h"

namespace FATFS {

struct dir_cookie;
class Volume;

class Directory : public ::Directory {
public:
	Directory(Volume& volume, uint32 cluster, const char* name);

	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual ino_t Inode() const;

	virtual Node* LookupDontTraverse(const char* name);
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	virtual status_code GetNextNode(void* cookie, Node** node);
	virtual status_code Rewind(void* cookie);
	virtual bool IsEmpty();
	virtual status_code CreateFile(const char* name, mode_t permissions,
		Node** node);

	// The next entry whose attributes masked with mask equal match; volume
	// labels and entries whose names cannot be looked up never. Its name is
	// in the cookie. STATUS_NO_SUCH_ENTRY at the end, other failures when
	// the directory cannot be read.
	status_code GetNextEntry(dir_cookie* cookie, uint8 mask, uint8 match);

	static status_code UpdateDirEntry(Volume& volume, off_t dirEntryOffset,
		uint32 firstCluster, uint32 size);

private:
	status_code _ReadSlot(int32 index, dir_entry& entry, off_t* offset);
	status_code _ListedBefore(dir_cookie* cookie, bool& listed);
	status_code _FindSlotFor(const dir_entry& entry, int32& slot);
	status_code _AddEntry(dir_entry& entry, off_t& entryOffset);

	Volume& fVolume;
	Stream fStream;
};

// The inode number of a file or directory with this first cluster.
ino_t inode_for_cluster(uint32 cluster);

}	// namespace FATFS

#endif
