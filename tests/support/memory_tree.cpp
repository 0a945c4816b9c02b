// The in-memory directory tree of the loader tests.

#include "memory_tree.h"

#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "heap_setup.h"

// Builds directories, files and links in memory that can be mounted as a volume and read through
// the node interface. The memory_tree_ creators make a node and attach it to a parent, which takes
// over the creator's reference; without a parent the caller keeps it. A directory releases its
// nodes when it is destroyed, while a lookup hands out a reference of its own. Mounting goes
// through gRoot, so the VFS has to be set up first, as memory_tree_reset_vfs() does.
static ino_t sNextInode = 1000;


static bool
is_valid_name(const char* name)
{
	// Refuses overlong names instead of letting strlcpy() shorten them. Counting stops one past
	// the limit, so a name of exactly kMemoryTreeNameLength characters passes and a longer one
	// does not.
	return name != NULL && name[0] != '\0'
		&& strnlen(name, kMemoryTreeNameLength + 1) <= kMemoryTreeNameLength
		&& strchr(name, '/') == NULL;
}


template<typename Base>
MemoryTreeNode<Base>::MemoryTreeNode(const char* name)
	:
	fInode(sNextInode++)
{
	strlcpy(fName, name != NULL ? name : "", sizeof(fName));
}


template<typename Base>
status_code
MemoryTreeNode<Base>::GetName(char* nameBuffer, size_t bufferSize) const
{
	if (nameBuffer == NULL)
		return STATUS_INVALID_ARGUMENT;
	strlcpy(nameBuffer, fName, bufferSize);
	return STATUS_OK;
}


// Instantiates the members defined above for the two bases in use, so that other source files can
// link to them.
template class MemoryTreeNode<Directory>;
template class MemoryTreeNode<Node>;


// Position 0 is ".", 1 is "..", the entries follow in creation order.
struct MemoryDirectory::Cursor {
	Cursor() : position(0) {}

	int32 position;
};


MemoryDirectory::MemoryDirectory(const char* name)
	:
	MemoryTreeNode<Directory>(name),
	fParent(NULL)
{
}


MemoryDirectory::~MemoryDirectory()
{
	while (Entry* entry = fEntries.RemoveHead()) {
		// Someone may still hold a reference to the subdirectory, and its plain fParent pointer
		// must not outlive this directory.
		if (entry->subdirectory != NULL)
			entry->subdirectory->fParent = NULL;
		entry->node->Release();
		delete entry;
	}
}


status_code
MemoryDirectory::Open(void** cookie, int mode)
{
	return _OpenWithCookie(cookie, mode, new(std::nothrow) Cursor);
}


status_code
MemoryDirectory::Close(void* cookie)
{
	return _CloseWithCookie((Cursor*)cookie);
}


// The caller must release the node returned, also for "." and "..". Without a parent, ".." is the
// directory itself. An entry marked unlookupable gives NULL here, although listing still returns
// it.
Node*
MemoryDirectory::LookupDontTraverse(const char* name)
{
	Node* node = NULL;
	if (strcmp(name, ".") == 0)
		node = this;
	else if (strcmp(name, "..") == 0)
		node = fParent != NULL ? fParent : this;
	else {
		Entry* entry = _Find(name);
		if (entry != NULL && entry->lookupable)
			node = entry->node;
	}
	if (node != NULL)
		node->Acquire();
	return node;
}


status_code
MemoryDirectory::GetNextEntry(void* cookie, char* nameBuffer,
	size_t bufferSize)
{
	const char* name;
	if (_Next((Cursor*)cookie, &name) == NULL)
		return STATUS_NO_SUCH_ENTRY;
	strlcpy(nameBuffer, name, bufferSize);
	return STATUS_OK;
}


status_code
MemoryDirectory::GetNextNode(void* cookie, Node** node)
{
	const char* name;
	*node = _Next((Cursor*)cookie, &name);
	// Unlike LookupDontTraverse(), this acquires no reference for the caller.
	return *node != NULL ? STATUS_OK : STATUS_NO_SUCH_ENTRY;
}


status_code
MemoryDirectory::Rewind(void* cookie)
{
	((Cursor*)cookie)->position = 0;
	return STATUS_OK;
}


bool
MemoryDirectory::IsEmpty()
{
	return fEntries.IsEmpty();
}


status_code
MemoryDirectory::CreateFile(const char* name, mode_t permissions,
	Node** _node)
{
	if (_Find(name) != NULL)
		return STATUS_ALREADY_EXISTS;
	MemoryFile* file = memory_tree_file(this, name, NULL, 0);
	// NULL does not say what failed. A duplicate was ruled out above, so a valid name leaves only
	// lack of memory.
	if (file == NULL)
		return is_valid_name(name) ? STATUS_NO_MEMORY : STATUS_INVALID_ARGUMENT;
	// The directory's entry owns the creator's reference; this one is for the caller.
	file->Acquire();
	*_node = file;
	return STATUS_OK;
}


status_code
MemoryDirectory::AddEntry(const char* name, Node* node)
{
	return _Add(name, node, NULL);
}


// Chosen by the argument's static type: a directory passed as a plain Node* would be listed, but
// its ".." would lead back to itself.
status_code
MemoryDirectory::AddEntry(const char* name, MemoryDirectory* directory)
{
	status_code status = _Add(name, directory, directory);
	if (status == STATUS_OK)
		directory->fParent = this;
	return status;
}


status_code
MemoryDirectory::MakeUnlookupable(const char* name)
{
	Entry* entry = _Find(name);
	if (entry == NULL)
		return STATUS_NO_SUCH_ENTRY;
	entry->lookupable = false;
	return STATUS_OK;
}


status_code
MemoryDirectory::_Add(const char* name, Node* node,
	MemoryDirectory* subdirectory)
{
	if (!is_valid_name(name) || node == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (_Find(name) != NULL)
		return STATUS_ALREADY_EXISTS;
	Entry* entry = new(std::nothrow) Entry;
	if (entry == NULL)
		return STATUS_NO_MEMORY;
	strlcpy(entry->name, name, sizeof(entry->name));
	// No Acquire(): the entry takes over the caller's reference, and ~MemoryDirectory() releases
	// it. After a failure above, the caller still owns it.
	entry->node = node;
	entry->subdirectory = subdirectory;
	entry->lookupable = true;
	fEntries.Insert(entry);
	return STATUS_OK;
}


MemoryDirectory::Entry*
MemoryDirectory::_Find(const char* name) const
{
	for (Entry* entry = fEntries.Head(); entry != NULL;
			entry = fEntries.GetNext(entry)) {
		if (strcmp(entry->name, name) == 0)
			return entry;
	}
	return NULL;
}


Node*
MemoryDirectory::_Next(Cursor* cursor, const char** name)
{
	int32 position = cursor->position;
	if (position == 0 || position == 1) {
		cursor->position++;
		*name = position == 0 ? "." : "..";
		if (position == 0 || fParent == NULL)
			return this;
		return fParent;
	}

	// Walks from the head on each call: position 4 skips two entries and gives the third. At the
	// end the position stays put, so an entry appended later is still found.
	Entry* entry = fEntries.Head();
	for (int32 i = 2; entry != NULL && i < position; i++)
		entry = fEntries.GetNext(entry);
	if (entry == NULL)
		return NULL;
	cursor->position++;
	*name = entry->name;
	return entry->node;
}


MemoryFile::MemoryFile(const char* name)
	:
	MemoryTreeNode<Node>(name),
	fData(NULL),
	fSize(0),
	fReadLimit((size_t)-1)
{
}


MemoryFile::~MemoryFile()
{
	free(fData);
}


status_code
MemoryFile::SetContents(const void* data, size_t size)
{
	status_code status = _Reserve(size);
	if (status != STATUS_OK)
		return status;
	if (size > 0)
		memcpy(fData, data, size);
	fSize = size;
	return STATUS_OK;
}


ssize_t
MemoryFile::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	if ((size_t)pos >= fSize)
		return 0;
	// The smallest of the remaining bytes, the buffer and fReadLimit wins: with 10 bytes, pos 4, a
	// buffer of 100 and a limit of 5, the read returns 5.
	size_t count = fSize - pos;
	if (count > bufferSize)
		count = bufferSize;
	if (count > fReadLimit)
		count = fReadLimit;
	memcpy(buffer, fData + pos, count);
	return count;
}


ssize_t
MemoryFile::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	size_t end = pos + bufferSize;
	status_code status = _Reserve(end);
	if (status != STATUS_OK)
		return status;
	// Fills the gap a write past the end leaves: in a file of 3 bytes, writing 2 at position 8
	// clears bytes 3 to 7 and makes the size 10.
	if ((size_t)pos > fSize)
		memset(fData + fSize, 0, pos - fSize);
	memcpy(fData + pos, buffer, bufferSize);
	if (end > fSize)
		fSize = end;
	return bufferSize;
}


int32
MemoryFile::Type() const
{
	return S_IFREG;
}


status_code
MemoryFile::_Reserve(size_t size)
{
	if (fData != NULL && size <= fSize)
		return STATUS_OK;
	// Asks for at least one byte, since realloc() to 0 may free the block and return NULL. On
	// failure fData keeps the old block.
	uint8* data = (uint8*)realloc(fData, size > 0 ? size : 1);
	if (data == NULL)
		return STATUS_NO_MEMORY;
	fData = data;
	return STATUS_OK;
}


MemoryLink::MemoryLink(const char* name)
	:
	MemoryTreeNode<Node>(name),
	fTarget(NULL)
{
}


MemoryLink::~MemoryLink()
{
	free(fTarget);
}


status_code
MemoryLink::SetTarget(const char* target)
{
	if (target == NULL)
		return STATUS_INVALID_ARGUMENT;
	char* copy = strdup(target);
	if (copy == NULL)
		return STATUS_NO_MEMORY;
	// Freed only once the copy exists: a failure keeps the old target, and the argument may even
	// point into it.
	free(fTarget);
	fTarget = copy;
	return STATUS_OK;
}


ssize_t
MemoryLink::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


ssize_t
MemoryLink::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


status_code
MemoryLink::ReadLink(char* buffer, size_t bufferSize)
{
	if (fTarget == NULL)
		return STATUS_NO_SUCH_ENTRY;
	// strlcpy() returns the target's full length, and the terminator needs room too: 8 characters
	// take a buffer of 9.
	if (strlcpy(buffer, fTarget, bufferSize) >= bufferSize)
		return STATUS_NAME_TOO_LONG;
	return STATUS_OK;
}


int32
MemoryLink::Type() const
{
	return S_IFLNK;
}


off_t
MemoryLink::Size() const
{
	return fTarget != NULL ? strlen(fTarget) : 0;
}


// Hands a new node to its parent; without a parent the caller keeps the
// creator's reference.
template<typename NodeType>
static NodeType*
adopt(MemoryDirectory* parent, const char* name, NodeType* node)
{
	// NodeType keeps the static type, so a MemoryDirectory reaches the AddEntry() that sets
	// fParent.
	if (parent != NULL && parent->AddEntry(name, node) != STATUS_OK) {
		node->Release();
		return NULL;
	}
	return node;
}


void
memory_tree_reset_vfs()
{
	// The heap comes first, before anything here can allocate. gRoot is then cleared so that it
	// does not point to the deleted root while vfs_init() runs.
	ensure_heap();
	delete gRoot;
	gRoot = NULL;
	stage2_args args = {};
	vfs_init(&args);
}


MemoryDirectory*
memory_tree_directory(MemoryDirectory* parent, const char* name)
{
	if (!is_valid_name(name))
		return NULL;
	MemoryDirectory* directory = new(std::nothrow) MemoryDirectory(name);
	if (directory == NULL)
		return NULL;
	return adopt(parent, name, directory);
}


MemoryFile*
memory_tree_file(MemoryDirectory* parent, const char* name, const void* data,
	size_t size)
{
	if (!is_valid_name(name))
		return NULL;
	MemoryFile* file = new(std::nothrow) MemoryFile(name);
	if (file == NULL)
		return NULL;
	// The file is in no directory yet, so dropping the creator's reference is enough to dispose of
	// it.
	if (file->SetContents(data, size) != STATUS_OK) {
		file->Release();
		return NULL;
	}
	return adopt(parent, name, file);
}


MemoryLink*
memory_tree_link(MemoryDirectory* parent, const char* name, const char* target)
{
	if (!is_valid_name(name))
		return NULL;
	MemoryLink* link = new(std::nothrow) MemoryLink(name);
	if (link == NULL)
		return NULL;
	if (link->SetTarget(target) != STATUS_OK) {
		link->Release();
		return NULL;
	}
	return adopt(parent, name, link);
}


status_code
memory_tree_mount(MemoryDirectory* volume)
{
	if (volume == NULL || gRoot == NULL)
		return STATUS_INVALID_ARGUMENT;
	return gRoot->AddVolume(volume, NULL);
}


status_code
memory_tree_make_unlookupable(MemoryDirectory* directory, const char* name)
{
	// _Find() hands the name to strcmp(), which must not get NULL.
	if (directory == NULL || name == NULL)
		return STATUS_INVALID_ARGUMENT;
	return directory->MakeUnlookupable(name);
}
