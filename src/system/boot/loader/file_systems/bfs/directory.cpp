// Directories of a BFS volume: lookups, listings and the emptiness test on
// the directory's tree.

#include "directory.h"

#include <new>
#include <string.h>

#include <boot/entry_name.h>
#include <boot/platform.h>

#include "bounded_text.h"
#include "volume.h"

namespace BFS {

namespace {

bool
is_dot_entry(const char* name, uint16 length)
{
	return (length == 1 && name[0] == '.')
		|| (length == 2 && name[0] == '.' && name[1] == '.');
}

}	// namespace


// An open directory: the position in its tree, the name listed last (each
// name listed must sort after it, so that a tree whose leaves lead back to
// earlier ones never lists a name twice), and the node that GetNextNode
// handed out last, which the cookie owns.
struct Directory::Cookie {
	Cookie(BPlusTree* tree)
		:
		iterator(tree),
		lastLength(0),
		hasLast(false),
		node(NULL)
	{
	}

	~Cookie()
	{
		if (node != NULL)
			node->Release();
	}

	TreeIterator iterator;
	char lastName[kMaxKeyLength];
	uint16 lastLength;
	bool hasLast;
	Node* node;
};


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
		new(std::nothrow) Cookie(&fTree));
}


status_code
Directory::Close(void* cookie)
{
	return _CloseWithCookie((Cookie*)cookie);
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

	if (!is_dot_entry(name, length) && !is_valid_entry_name(name, length))
		return NULL;

	off_t value;
	if (fTree.Find((const uint8*)name, length, &value) != STATUS_OK
		|| !_IsSoundEntry(name, length, value)) {
		return NULL;
	}
	return Stream::NodeFactory(fStream.GetVolume(), value);
}


status_code
Directory::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	uint16 maxLength = min_c(bufferSize, (size_t)UINT16_MAX);
	uint16 length;
	off_t value;
	if (fTree.HasStringKeys()) {
		return _NextListedEntry((Cookie*)cookie, nameBuffer,
			maxLength, &length, &value);
	}

	// other keys are not terminated by the tree: keep a byte for it
	if (maxLength == 0)
		return STATUS_VALUE_TOO_LARGE;
	status_code status = _NextListedEntry((Cookie*)cookie,
		nameBuffer, maxLength - 1, &length, &value);
	if (status == STATUS_OK)
		nameBuffer[length] = '\0';
	return status;
}


status_code
Directory::GetNextNode(void* _cookie, Node** _node)
{
	Cookie* cookie = (Cookie*)_cookie;
	char name[kMaxKeyLength];
	uint16 length;
	off_t value;
	status_code status = _NextListedEntry(cookie, name, sizeof(name), &length,
		&value);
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
Directory::Rewind(void* _cookie)
{
	Cookie* cookie = (Cookie*)_cookie;
	cookie->hasLast = false;
	return cookie->iterator.Rewind();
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


// The next entry a listing may show. Entries whose names no path can reach
// (and further values of a duplicate list, which would repeat the name) are
// skipped; a name that does not sort after the one listed before means that
// the tree's leaves lead back, and ends the listing.
status_code
Directory::_NextListedEntry(Cookie* cookie, char* name,
	uint16 maxLength, uint16* _length, off_t* _value)
{
	while (true) {
		uint16 duplicate;
		status_code status = cookie->iterator.Traverse(kTraverseForward, name,
			_length, maxLength, _value, &duplicate);
		if (status != STATUS_OK)
			return status;
		if (duplicate == kFurtherDuplicate) {
			dprintf("bfs: directory %ld: skipping a further entry of the same "
				"name\n", (long)Inode());
			continue;
		}
		if (!_IsSoundEntry(name, *_length, *_value))
			continue;

		if (cookie->hasLast && fTree._CompareKeys(name, *_length,
				cookie->lastName, cookie->lastLength) <= 0) {
			dprintf("bfs: directory %ld: entries out of order, its tree leads "
				"back\n", (long)Inode());
			return STATUS_BAD_DATA;
		}
		memcpy(cookie->lastName, name, *_length);
		cookie->lastLength = *_length;
		cookie->hasLast = true;
		return STATUS_OK;
	}
}


// "." and ".." are the directory and its parent; any other entry's name
// must be one a path can reach.
bool
Directory::_IsSoundEntry(const char* name, uint16 length, off_t value) const
{
	bool sound;
	if (is_dot_entry(name, length)) {
		sound = value == (length == 1
			? Inode() : fStream.GetVolume().ToBlock(fStream.parent));
	} else
		sound = is_valid_entry_name(name, length);
	if (!sound) {
		dprintf("bfs: directory %ld: skipping the corrupt entry \"%.*s\"\n",
			(long)Inode(), (int)length, name);
	}
	return sound;
}

}	// namespace BFS
