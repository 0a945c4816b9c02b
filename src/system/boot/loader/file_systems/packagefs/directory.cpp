// A directory of a mounted package: its entries in package order, searched
// linearly; every lookup makes a new VFS node.

#include "vfs_nodes.h"

#include <fcntl.h>
#include <new>
#include <string.h>

namespace PackageFS {

// The next entry to list, and the node GetNextNode handed out last, which
// the cookie owns.
struct Directory::Cookie {
	Cookie(PackageNode* first) : next(first), node(NULL) {}
	~Cookie()
	{
		if (node != NULL)
			node->Release();
	}

	// Null once the list is used up. GetNextEntry and GetNextNode both advance it, so calls to the
	// two on one cookie share a position.
	PackageNode* next;
	::Node* node;
};


status_code
Directory::Open(void** cookie, int mode)
{
	if ((mode & O_WRONLY) != 0)
		return STATUS_NOT_ALLOWED;
	// An empty directory has a null first entry, so the first listing call on its cookie gives
	// STATUS_NO_SUCH_ENTRY.
	return _OpenWithCookie(cookie, mode,
		new(std::nothrow) Cookie(fNode->FirstEntry()));
}


status_code
Directory::Close(void* cookie)
{
	return _CloseWithCookie((Cookie*)cookie);
}


ssize_t
Directory::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	return STATUS_IS_A_DIRECTORY;
}


ssize_t
Directory::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_IS_A_DIRECTORY;
}


::Node*
Directory::LookupDontTraverse(const char* name)
{
	PackageNode* entry;
	if (strcmp(name, ".") == 0)
		entry = fNode;
	else if (strcmp(name, "..") == 0)
		entry = fNode->Parent();
	else
		entry = fNode->FindEntry(name, strlen(name));

	::Node* node;
	// A missing entry and a node that cannot be made look the same to the caller.
	if (entry == NULL || create_node(entry, node) != STATUS_OK)
		return NULL;
	return node;
}


status_code
Directory::GetNextEntry(void* _cookie, char* nameBuffer, size_t bufferSize)
{
	Cookie* cookie = (Cookie*)_cookie;
	if (cookie->next == NULL)
		return STATUS_NO_SUCH_ENTRY;
	strlcpy(nameBuffer, cookie->next->Name(), bufferSize);
	cookie->next = fNode->NextEntry(cookie->next);
	return STATUS_OK;
}


status_code
Directory::GetNextNode(void* _cookie, ::Node** _node)
{
	Cookie* cookie = (Cookie*)_cookie;
	if (cookie->next == NULL)
		return STATUS_NO_SUCH_ENTRY;
	::Node* node;
	status_code status = create_node(cookie->next, node);
	if (status != STATUS_OK)
		return status;
	// Advance only once the node exists: after a failure the cookie is unchanged, and the next
	// call tries the same entry again.
	cookie->next = fNode->NextEntry(cookie->next);
	// The node from the previous call loses the cookie's reference here, so a caller that keeps it
	// longer must have acquired its own.
	if (cookie->node != NULL)
		cookie->node->Release();
	cookie->node = node;
	*_node = node;
	return STATUS_OK;
}


// Only the position goes back; the node handed out last stays with the cookie.
status_code
Directory::Rewind(void* cookie)
{
	((Cookie*)cookie)->next = fNode->FirstEntry();
	return STATUS_OK;
}


bool
Directory::IsEmpty()
{
	return fNode->IsEmpty();
}

}	// namespace PackageFS
