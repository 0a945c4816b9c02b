#ifndef KELVO_BOOT_VFS_H
#define KELVO_BOOT_VFS_H

// Nodes of the loader's virtual file system. Every device, partition,
// volume, file, directory and link is a reference-counted Node.

#include <boot/stage2_args.h>
#include <system/defs.h>
#include <util/DoublyLinkedList.h>

struct stat;

// One run of a file's on-disk map.
struct file_map_run {
	int64 offset;
	int64 block;
	int64 length;
};

class Node : public DoublyLinkedListLinkImpl<Node> {
public:
	Node();
	virtual ~Node();

	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize) = 0;
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize) = 0;

	virtual status_code ReadLink(char* buffer, size_t bufferSize);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual status_code GetFileMap(file_map_run* runs, int32* count);
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;
	// The block size a device's partition maps count in: 512 unless the
	// device says otherwise (a disk of larger sectors).
	virtual uint32 BlockSize() const { return kDefaultBlockSize; }

	static const uint32 kDefaultBlockSize = 512;

	void Stat(struct stat& stat);

	status_code Acquire();
	status_code Release();

protected:
	// For Open and Close overrides that keep a cookie of their own: the
	// cookie holds the node reference the base Open takes. A cookie that
	// could not be allocated (null) takes none and fails the Open.
	template<typename Cookie>
	status_code _OpenWithCookie(void** _cookie, int mode, Cookie* cookie)
	{
		if (cookie == NULL)
			return STATUS_NO_MEMORY;
		status_code status = Node::Open(_cookie, mode);
		if (status != STATUS_OK) {
			delete cookie;
			return status;
		}
		*_cookie = cookie;
		return STATUS_OK;
	}

	// The cookie goes first: the base Close may delete the node.
	template<typename Cookie>
	status_code _CloseWithCookie(Cookie* cookie)
	{
		delete cookie;
		Node::Close(cookie);
		return STATUS_OK;
	}

	// For ReadLink overrides of links whose text is in memory: copies the
	// `size` bytes of `target`, its NUL included. STATUS_INVALID_ARGUMENT
	// for a null buffer, STATUS_VALUE_TOO_LARGE (the buffer untouched) when
	// they do not fit.
	static status_code _CopyLinkTarget(const char* target, size_t size,
		char* buffer, size_t bufferSize);

	int32 fRefCount;
};

typedef DoublyLinkedList<Node> NodeList;

// The firmware's block devices and the partitions kept by the scanner.
extern NodeList gBootDevices;
extern NodeList gPartitions;

class Directory : public Node {
public:
	Directory();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual int32 Type() const;

	virtual Node* Lookup(const char* name, bool traverseLinks);
	virtual Node* LookupDontTraverse(const char* name) = 0;
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize) = 0;
	virtual status_code GetNextNode(void* cookie, Node** node) = 0;
	virtual status_code Rewind(void* cookie) = 0;
	virtual bool IsEmpty() = 0;
	virtual status_code CreateFile(const char* name, mode_t permissions,
		Node** node);
};

// The platform's text console; the standard streams write to it.
class ConsoleNode : public Node {
public:
	ConsoleNode();

	virtual ssize_t Read(void* buffer, size_t bufferSize);
	virtual ssize_t Write(const void* buffer, size_t bufferSize);

	virtual void ClearScreen() = 0;
	virtual int32 Width() = 0;
	virtual int32 Height() = 0;
	virtual void SetCursor(int32 x, int32 y) = 0;
	virtual void SetCursorVisible(bool visible) = 0;
	virtual void SetColors(int32 foreground, int32 background) = 0;
};

// A read-only device over bytes held in memory; the bytes are not owned.
class MemoryDisk : public Node {
public:
	MemoryDisk(const uint8* data, size_t size, const char* name);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual off_t Size() const;

private:
	const uint8* fData;
	size_t fSize;
	char fName[64];
};

namespace boot {
	class Partition;
}

// The single root of the tree: one entry per mounted volume, and named links
// (the boot volume is linked as "boot"), which lookups find but listings
// do not show.
class RootFileSystem : public Directory {
public:
	RootFileSystem();
	virtual ~RootFileSystem();

	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual Node* LookupDontTraverse(const char* name);
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	virtual status_code GetNextNode(void* cookie, Node** node);
	virtual status_code Rewind(void* cookie);
	virtual bool IsEmpty();

	status_code AddVolume(Directory* volume, boot::Partition* partition);
	status_code AddLink(const char* name, Directory* target);
	status_code GetPartitionFor(Directory* volume,
		boot::Partition** partition);

private:
	struct entry : DoublyLinkedListLinkImpl<entry> {
		const char* name;
		Directory* root;
		boot::Partition* partition;
	};
	typedef DoublyLinkedList<entry> EntryList;

	status_code _Add(EntryList& list, const char* name, Directory* root,
		boot::Partition* partition);
	static void _RemoveAll(EntryList& list);

	EntryList fList;
	EntryList fLinks;
};

extern RootFileSystem* gRoot;
extern ConsoleNode* gConsoleNode;

struct __DIR;

status_code vfs_init(stage2_args* args);

// Node-level calls; nodes handed out by get_node_for_path carry a reference
// for the caller, get_node_from and directory_from hand out none.
// A path that begins with '/' is resolved from gRoot whatever the start
// directory; an empty path is the start directory itself, so "/" is gRoot.
// Symbolic links are followed at most 16 deep: a cycle or a longer chain
// fails the lookup, and the path with STATUS_NO_SUCH_ENTRY.
status_code get_node_for_path(Directory* directory, const char* path,
	Node** node);
status_code get_stat(Directory* directory, const char* path,
	struct stat& stat);
int open_node(Node* node, int mode);
// A long-lived handle on a node, for a volume or partition that reads its
// device for as long as it lives: every call that takes a descriptor takes
// it (read_pos, fstat, dup, close, ...), but it comes from a set of its own
// that grows as needed, so that mounted volumes leave the 64 descriptors to
// ordinary opens. Fails as open_node does, or with STATUS_NO_MEMORY.
int open_device_handle(Node* node, int mode);
int open_from(Directory* directory, const char* path, int mode,
	mode_t permissions = 0);
Node* get_node_from(int fd);
__DIR* open_directory(Directory* base, const char* path);
Directory* directory_from(__DIR* dir);

#endif
