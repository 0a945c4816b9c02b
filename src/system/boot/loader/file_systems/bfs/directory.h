#ifndef KELVO_BFS_DIRECTORY_H
#define KELVO_BFS_DIRECTORY_H

// A directory of a BFS volume: the B+tree in its data stream maps entry
// names to the inode blocks of the entries.

#include <boot/vfs.h>

#include "bplustree.h"
#include "stream.h"

namespace BFS {

class Directory : public ::Directory {
public:
	// the root directory, from the superblock's run
	Directory(Volume& volume, block_run run);
	// any other directory, from the node factory
	Directory(const Stream& stream);
	virtual ~Directory();

	// The inode check only: a directory whose tree failed its set-up is
	// still handed out, and its lookups and listings fail.
	status_code InitCheck() const { return fStream.InitCheck(); }

	// The cookie is an iterator over the tree.
	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual ino_t Inode() const;

	virtual Node* LookupDontTraverse(const char* name);
	// Names are always terminated, whatever the tree's key type.
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	// The node stays valid until the next call on the cookie or its Close;
	// whoever keeps it longer acquires a reference.
	virtual status_code GetNextNode(void* cookie, Node** node);
	virtual status_code Rewind(void* cookie);
	virtual bool IsEmpty();

	BPlusTree& Tree() { return fTree; }

private:
	struct Cookie;

	status_code _NextListedEntry(Cookie* cookie, char* name,
		uint16 maxLength, uint16* length, off_t* value);
	// Logs the entry when it is not.
	bool _IsSoundEntry(const char* name, uint16 length, off_t value) const;

	Stream fStream;
	BPlusTree fTree;
};

}	// namespace BFS

#endif
