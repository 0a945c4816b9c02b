#ifndef KELVO_FATFS_FILE_H
#define KELVO_FATFS_FILE_H

// A regular file of a FAT volume as a VFS node.

#include <boot/vfs.h>

#include "stream.h"

namespace FATFS {

class Volume;

class File : public Node {
public:
	File(Volume& volume, off_t dirEntryOffset, uint32 cluster, off_t size,
		const char* name);

	virtual status_code Open(void** cookie, int mode);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	// Rewrites the directory entry when the file grew; should that fail,
	// the clusters this write added are given back and the failure returned.
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual status_code GetFileMap(file_map_run* runs, int32* count);
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;

private:
	Volume& fVolume;
	Stream fStream;
	off_t fDirEntryOffset;
};

}	// namespace FATFS

#endif
