#ifndef KELVO_TEST_MEMORY_TREE_H
#define KELVO_TEST_MEMORY_TREE_H

// An in-memory directory tree for loader tests: directories, files and
// symbolic links made of VFS nodes, mountable as volumes of gRoot.
//
//	memory_tree_reset_vfs();		// heap ready, a fresh and empty gRoot
//	MemoryDirectory* volume = memory_tree_directory(NULL, "disk");
//	MemoryDirectory* config = memory_tree_directory(volume, "config");
//	memory_tree_file(config, "kernel", "text", 4);
//	memory_tree_link(volume, "settings", "config");	// relative target
//	memory_tree_mount(volume);		// "/disk/config/kernel" opens now
//
// Ownership follows the VFS reference rules:
// - A node made with a null parent comes with the creator's reference; the
//   caller releases it (mounting adds the root's own reference).
// - A node made with a parent belongs to that parent, whose entry holds the
//   creator's reference; the pointer returned carries no reference and stays
//   valid while the parent lives. Releasing a directory's last reference
//   releases its entries.
// - References() shows a node's count, so tests can check that every
//   reference taken by the code under test was given back.
//
// Behaviour of the nodes:
// - Directories list "." and ".." first, then their entries in creation
//   order; "." looks up the directory itself, ".." its parent (a root's ".."
//   is the root). CreateFile adds an empty file (STATUS_ALREADY_EXISTS for a
//   name in use). An entry made unlookupable is still listed, but lookups of
//   its name find nothing.
// - Files hold a heap copy of their contents; writes grow them. A read limit
//   makes every read return at most that many bytes (short reads).
// - Links give their target text to ReadLink; their size is its length.
// - Every node gets a distinct inode number at creation (SetInode changes
//   it). Names have at most kMemoryTreeNameLength characters.
//
// Creation fails with null for a null or too long name, a name already used
// in the parent, or a failed allocation.
//
// The first memory_tree_reset_vfs() of a process sets up the loader heap; a
// test binary that uses the tree lets it do so and does not call heap_init
// itself.

#include <boot/vfs.h>
#include <util/DoublyLinkedList.h>

static const size_t kMemoryTreeNameLength = 255;

class MemoryDirectory;

// Name, inode and reference count shared by the three kinds of node.
template<typename Base>
class MemoryTreeNode : public Base {
public:
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual ino_t Inode() const { return fInode; }

	const char* Name() const { return fName; }
	void SetInode(ino_t inode) { fInode = inode; }
	int32 References() const { return this->fRefCount; }

protected:
	MemoryTreeNode(const char* name);

private:
	char fName[kMemoryTreeNameLength + 1];
	ino_t fInode;
};


class MemoryDirectory : public MemoryTreeNode<Directory> {
public:
	MemoryDirectory(const char* name);
	virtual ~MemoryDirectory();

	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual Node* LookupDontTraverse(const char* name);
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	virtual status_code GetNextNode(void* cookie, Node** node);
	virtual status_code Rewind(void* cookie);
	virtual bool IsEmpty();
	virtual status_code CreateFile(const char* name, mode_t permissions,
		Node** node);

	// Take over the creator's reference of the node, listed under name; a
	// directory added this way becomes the one its ".." finds.
	status_code AddEntry(const char* name, Node* node);
	status_code AddEntry(const char* name, MemoryDirectory* directory);
	status_code MakeUnlookupable(const char* name);

private:
	struct Entry : DoublyLinkedListLinkImpl<Entry> {
		char name[kMemoryTreeNameLength + 1];
		Node* node;
		MemoryDirectory* subdirectory;
		bool lookupable;
	};
	struct Cursor;
	typedef DoublyLinkedList<Entry> EntryList;

	status_code _Add(const char* name, Node* node,
		MemoryDirectory* subdirectory);
	Entry* _Find(const char* name) const;
	Node* _Next(Cursor* cursor, const char** name);

	MemoryDirectory* fParent;
	EntryList fEntries;
};


class MemoryFile : public MemoryTreeNode<Node> {
public:
	MemoryFile(const char* name);
	virtual ~MemoryFile();

	status_code SetContents(const void* data, size_t size);
	void SetReadLimit(size_t limit) { fReadLimit = limit; }
	const void* Data() const { return fData; }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual int32 Type() const;
	virtual off_t Size() const { return fSize; }

private:
	status_code _Reserve(size_t size);

	uint8* fData;
	size_t fSize;
	size_t fReadLimit;
};


class MemoryLink : public MemoryTreeNode<Node> {
public:
	MemoryLink(const char* name);
	virtual ~MemoryLink();

	status_code SetTarget(const char* target);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code ReadLink(char* buffer, size_t bufferSize);
	virtual int32 Type() const;
	virtual off_t Size() const;

private:
	char* fTarget;
};


void memory_tree_reset_vfs();
MemoryDirectory* memory_tree_directory(MemoryDirectory* parent,
	const char* name);
MemoryFile* memory_tree_file(MemoryDirectory* parent, const char* name,
	const void* data, size_t size);
MemoryLink* memory_tree_link(MemoryDirectory* parent, const char* name,
	const char* target);
// Adds the directory to gRoot as a volume named after it.
status_code memory_tree_mount(MemoryDirectory* volume);
status_code memory_tree_make_unlookupable(MemoryDirectory* directory,
	const char* name);

#endif
