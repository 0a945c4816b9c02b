// The root directory of the VFS: mounted volumes and named links.

#include <new>
#include <string.h>

#include <boot/vfs.h>

// Presents volumes and links as one root directory, kept in two lists. A lookup by name searches
// both, while iteration by cookie and the partition query see only the volumes. _Add() takes a
// reference on the directory it stores, and _RemoveAll() gives it back. vfs_init() has to succeed
// before absolute paths can be resolved, because they start at gRoot.
RootFileSystem* gRoot = NULL;

static const size_t kVolumeNameBufferSize = 32;


RootFileSystem::RootFileSystem()
{
}


RootFileSystem::~RootFileSystem()
{
	_RemoveAll(fList);
	_RemoveAll(fLinks);
}


// A cookie walks the volume list; it holds no node reference because the
// root lives until the kernel is entered.
status_code
RootFileSystem::Open(void** cookie, int mode)
{
	// The cookie is a heap-allocated pointer to the next volume to report, NULL at the end of the
	// list; Close() frees it.
	entry** position = new(std::nothrow) entry*;
	if (position == NULL)
		return STATUS_NO_MEMORY;
	*position = fList.Head();
	*cookie = position;
	return STATUS_OK;
}


status_code
RootFileSystem::Close(void* cookie)
{
	delete (entry**)cookie;
	return STATUS_OK;
}


Node*
RootFileSystem::LookupDontTraverse(const char* name)
{
	// Links are searched first, so a link hides a volume of the same name.
	for (entry* link = fLinks.Head(); link != NULL; link = fLinks.GetNext(link)) {
		if (strcmp(link->name, name) == 0) {
			link->root->Acquire();
			return link->root;
		}
	}
	for (entry* volume = fList.Head(); volume != NULL;
			volume = fList.GetNext(volume)) {
		char volumeName[kVolumeNameBufferSize];
		// Volume entries store no name, so the volume itself is asked; one whose name cannot be
		// read is skipped.
		if (volume->root->GetName(volumeName, sizeof(volumeName)) == STATUS_OK
			&& strcmp(volumeName, name) == 0) {
			volume->root->Acquire();
			return volume->root;
		}
	}
	return NULL;
}


status_code
RootFileSystem::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	entry** position = (entry**)cookie;
	entry* volume = *position;
	if (volume == NULL)
		return STATUS_NO_SUCH_ENTRY;
	*position = fList.GetNext(volume);
	// The cookie has already moved on, so a volume that fails to give its name does not stall the
	// walk.
	return volume->root->GetName(nameBuffer, bufferSize);
}


// Hands out the node without acquiring a reference, unlike LookupDontTraverse(), so the caller has
// none to release.
status_code
RootFileSystem::GetNextNode(void* cookie, Node** node)
{
	entry** position = (entry**)cookie;
	entry* volume = *position;
	if (volume == NULL)
		return STATUS_NO_SUCH_ENTRY;
	*position = fList.GetNext(volume);
	*node = volume->root;
	return STATUS_OK;
}


status_code
RootFileSystem::Rewind(void* cookie)
{
	*(entry**)cookie = fList.Head();
	return STATUS_OK;
}


bool
RootFileSystem::IsEmpty()
{
	// Links do not count: a root holding only links is still empty.
	return fList.IsEmpty();
}


status_code
RootFileSystem::AddVolume(Directory* volume, boot::Partition* partition)
{
	return _Add(fList, NULL, volume, partition);
}


status_code
RootFileSystem::AddLink(const char* name, Directory* target)
{
	if (name == NULL)
		return STATUS_INVALID_ARGUMENT;
	return _Add(fLinks, name, target, NULL);
}


status_code
RootFileSystem::GetPartitionFor(Directory* volume, boot::Partition** partition)
{
	for (entry* item = fList.Head(); item != NULL; item = fList.GetNext(item)) {
		if (item->root == volume) {
			*partition = item->partition;
			return STATUS_OK;
		}
	}
	return STATUS_NO_SUCH_ENTRY;
}


status_code
RootFileSystem::_Add(EntryList& list, const char* name, Directory* root,
	boot::Partition* partition)
{
	if (root == NULL)
		return STATUS_INVALID_ARGUMENT;
	entry* item = new(std::nothrow) entry;
	if (item == NULL)
		return STATUS_NO_MEMORY;
	item->name = name;
	item->root = root;
	item->partition = partition;
	// Acquired only after the allocation has succeeded, so the failure paths above have no
	// reference to give back.
	root->Acquire();
	list.Insert(item);
	return STATUS_OK;
}


void
RootFileSystem::_RemoveAll(EntryList& list)
{
	while (entry* item = list.RemoveHead()) {
		item->root->Release();
		delete item;
	}
}


status_code
vfs_init(stage2_args* args)
{
	gRoot = new(std::nothrow) RootFileSystem;
	return gRoot != NULL ? STATUS_OK : STATUS_NO_MEMORY;
}
