#ifndef KELVO_TARFS_TARFS_H
#define KELVO_TARFS_TARFS_H

// A gzip-compressed tar archive as a read-only directory tree. Mounting
// unpacks the whole archive into one region; every entry points into it
// (names, link texts and file data are not copied), so the region lives as
// long as the volume.

#include <boot/partitions.h>
#include <boot/vfs.h>
#include <util/DoublyLinkedList.h>

#include "tar_header.h"

namespace TarFS {

// the region the archive is unpacked into, and so its largest size
static const size_t kMaxArchiveSize = 9 * 1024 * 1024;

class Directory;


class Entry : public DoublyLinkedListLinkImpl<Entry> {
public:
	// Every entry gets an ID no entry of any tar volume had before.
	Entry(const char* name);
	virtual ~Entry();

	virtual ::Node* ToNode() = 0;
	virtual Directory* ToTarDirectory();

	const char* Name() const { return fName; }

protected:
	// The name cut to the buffer; STATUS_VALUE_TOO_LARGE when it was cut.
	status_code CopyName(char* buffer, size_t bufferSize) const;

	const char* fName;
	int32 fID;
};

typedef DoublyLinkedList<Entry> EntryList;


class File : public ::Node, public Entry {
public:
	// The data follows the header block.
	File(tar_header* header, const char* name, off_t size);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;

	virtual ::Node* ToNode();

private:
	tar_header* fHeader;
	off_t fSize;
};


class Symlink : public ::Node, public Entry {
public:
	// Terminates the link text in the header.
	Symlink(tar_header* header, const char* name);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code ReadLink(char* buffer, size_t bufferSize);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;

	virtual ::Node* ToNode();

private:
	tar_header* fHeader;
	off_t fSize;		// the link text with its NUL
};


class Directory : public ::Directory, public Entry {
public:
	// A null parent makes the root of a volume.
	Directory(const char* name, Directory* parent);
	// Deletes the entries.
	virtual ~Directory();

	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual ino_t Inode() const;

	virtual ::Node* LookupDontTraverse(const char* name);
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	virtual status_code GetNextNode(void* cookie, ::Node** node);
	virtual status_code Rewind(void* cookie);
	virtual bool IsEmpty();

	// "." is the directory, ".." its parent (none for the root), any other
	// name the entry of that name.
	virtual Entry* LookupEntry(const char* name);

	virtual ::Node* ToNode();
	virtual Directory* ToTarDirectory();

	// Makes every directory of the path (cut in place at its slashes) that
	// does not exist yet, and reports the last one. An empty component is
	// the directory it is in. A file in the way gives STATUS_ERROR, ".."
	// above the root STATUS_BAD_DATA.
	status_code AddDirectory(char* path, Directory** _directory = NULL);

	// Adds the file or symbolic link of the header (which passed the
	// archive's checks, size included) at its path below this directory.
	// It replaces an earlier file or link of the same path, so that every
	// path is listed once; a directory of that path gives
	// STATUS_IS_A_DIRECTORY. A path that names no entry (empty, "." or
	// ".." at its end) or a link without a target gives STATUS_BAD_DATA.
	status_code AddFile(tar_header* header, off_t size);

protected:
	void DeleteEntries();

private:
	struct Cookie;

	static Entry* _NextEntry(void* cookie);
	status_code _Subdirectory(const char* name, Directory** _directory);

	Directory* fParent;
	EntryList fEntries;
};


// The root directory of a mounted archive.
class Volume : public Directory {
public:
	Volume();
	virtual ~Volume();

	status_code Init(boot::Partition* partition);

private:
	status_code _Inflate(boot::Partition* partition, void* cookie,
		off_t offset, void** _region, size_t* _size);
	status_code _AddEntries();
	status_code _AddEntry(tar_header* header, int64 block, int64* _blocks);
	void _ReleaseRegion();

	void* fRegion;
	size_t fArchiveSize;
};

}	// namespace TarFS


// The mount operation of gTarFileSystemModule.
status_code tarfs_get_file_system(boot::Partition* partition,
	Directory** _root);

#endif
