// Directories of a BFS volume: lookups, listings and the emptiness test on
// the directory's tree.

#include "directory.h"

#include <new>
#include <string.h>

#include "bounded_text.h"
#include "volume.h"

namespace BFS {

namespace {

// An open directory: the position in its tree and the node that
// GetNextNode handed out last, which the cookie owns.
struct DirectoryCookie {
	DirectoryCookie(BPlusTree* tree)
		:
		iterator(tree),
		node(NULL)
	{
	}

	~DirectoryCookie()
	{
		if (node != NULL)
			node->Release();
	}

	TreeIterator iterator;
	Node* node;
};


bool
is_dot_entry(const char* name, uint16 length)
{
	return (length == 1 && name[0] == '.')
		|| (length == 2 && name[0] == '.' && name[1] == '.');
}

}	// namespace


Directory::Directory(Volume& volume, block_run run)
	:
	fStream(volume, run),
	fTree(&fStream)
{
}


Directory::Directory(const Stream& stream)
	:
	fStream(stream),
	fTree(&fStream)
{
}


Directory::~Directory()
{
}


status_code
Directory::Open(void** _cookie, int mode)
{
	return _OpenWithCookie(_cookie, mode,
		new(std::nothrow) DirectoryCookie(&fTree));
}


status_code
Directory::Close(void* cookie)
{
	return _CloseWithCookie((DirectoryCookie*)cookie);
}


status_code
Directory::GetName(char* nameBuffer, size_t bufferSize) const
{
	const Volume& volume = fStream.GetVolume();
	if (fStream.inode_num == volume.RootRun()) {
		copy_bounded_text(nameBuffer, bufferSize, volume.SuperBlock().name,
			sizeof(volume.SuperBlock().name));
		return STATUS_OK;
	}
	return fStream.GetName(nameBuffer, bufferSize);
}


ino_t
Directory::Inode() const
{
	return fStream.BlockNumber();
}


Node*
Directory::LookupDontTraverse(const char* name)
{
	// longer names are no keys, and would not fit the key length
	size_t length = strlen(name);
	if (length > kMaxKeyLength)
		return NULL;

	off_t value;
	if (fTree.Find((const uint8*)name, length, &value) != STATUS_OK)
		return NULL;
	return Stream::NodeFactory(fStream.GetVolume(), value);
}


status_code
Directory::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	TreeIterator& iterator = ((DirectoryCookie*)cookie)->iterator;
	uint16 maxLength = min_c(bufferSize, (size_t)UINT16_MAX);
	uint16 length;
	if (fTree.HasStringKeys())
		return iterator.Traverse(kTraverseForward, nameBuffer, &length,
			maxLength, NULL, NULL);

	// other keys are not terminated by the tree: keep a byte for it
	if (maxLength == 0)
		return STATUS_VALUE_TOO_LARGE;
	status_code status = iterator.Traverse(kTraverseForward, nameBuffer,
		&length, maxLength - 1, NULL, NULL);
	if (status == STATUS_OK)
		nameBuffer[length] = '\0';
	return status;
}


status_code
Directory::GetNextNode(void* _cookie, Node** _node)
{
	DirectoryCookie* cookie = (DirectoryCookie*)_cookie;
	char name[kMaxKeyLength];
	uint16 length;
	off_t value;
	status_code status = cookie->iterator.Traverse(kTraverseForward, name,
		&length, sizeof(name), &value, NULL);
	if (status != STATUS_OK)
		return status;

	Node* node = Stream::NodeFactory(fStream.GetVolume(), value);
	if (node == NULL)
		return STATUS_ERROR;
	if (cookie->node != NULL)
		cookie->node->Release();
	cookie->node = node;
	*_node = node;
	return STATUS_OK;
}


status_code
Directory::Rewind(void* cookie)
{
	return ((DirectoryCookie*)cookie)->iterator.Rewind();
}


// Index and attribute directories hold no "." and "..": any entry counts.
bool
Directory::IsEmpty()
{
	bool anyEntryCounts
		= (fStream.mode & (kIndexDirectoryMode | kAttributeDirectoryMode)) != 0;
	TreeIterator iterator(&fTree);
	char name[kMaxKeyLength];
	for (int32 entries = 0; ; entries++) {
		uint16 length;
		off_t value;
		if (iterator.Traverse(kTraverseForward, name, &length, sizeof(name),
				&value, NULL) != STATUS_OK) {
			return true;
		}
		if (anyEntryCounts || entries >= 2 || !is_dot_entry(name, length))
			return false;
	}
}

}	// namespace BFS
