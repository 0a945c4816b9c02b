// Setting up a tree from its header, and the exact search by key.

#include "bplustree.h"

#include <boot/platform.h>

#include "stream.h"
#include "volume.h"

namespace BFS {

namespace {

// Prepares a B+tree for reading and finds the value stored under an exact key. Setup copies the
// header, checks it against the stream's mode and block size and loads the root once; the outcome
// is kept in the tree, and a search on a tree whose setup failed returns that status. A search
// descends from the root one node at a time, a binary search in each node choosing the next child
// or the final value.
struct key_type {
	uint32 code;
	int32 indexMode;
};

// by bplustree_header::data_type
const key_type kKeyTypes[] = {
	{ kStringType, 0x01000000 },
	{ kInt32Type, 0x02000000 },
	{ kUInt32Type, 0x04000000 },
	{ kInt64Type, 0x00200000 },
	{ kUInt64Type, 0x00400000 },
	{ kFloatType, 0x00800000 },
	{ kDoubleType, 0x00040000 },
};

const uint32 kKeyTypeCount = sizeof(kKeyTypes) / sizeof(kKeyTypes[0]);

// the room a key leaves after itself in a node: its index entry and value
const size_t kKeyTrailerSize = 10;

}	// namespace


BPlusTree::BPlusTree(Stream* stream)
	:
	fStream(NULL),
	fNodeSize(1024),
	fAllowDuplicates(false),
	fStatus(STATUS_ERROR)
{
	memset(&fHeader, 0, sizeof(fHeader));
	SetTo(stream);
}


status_code
BPlusTree::SetTo(Stream* stream)
{
	fStatus = _SetTo(stream);
	return fStatus;
}


status_code
BPlusTree::_SetTo(Stream* stream)
{
	fStream = stream;
	if (stream == NULL)
		return STATUS_INVALID_ARGUMENT;

	CachedNode cached(this);
	const bplustree_header* header = cached.SetToHeader();
	if (header == NULL)
		return STATUS_IO_ERROR;
	memcpy(&fHeader, header, sizeof(fHeader));

	if (fHeader.maximum_size != stream->data.size) {
		dprintf("B+tree header size %ld doesn't fit file size %ld!\n",
			fHeader.maximum_size, stream->data.size);
	}
	if (!fHeader.IsValid())
		return STATUS_BAD_DATA;
	// a node must hold its header and lie within one block
	if (fHeader.node_size < kMinNodeSize
		|| stream->GetVolume().BlockSize() % fHeader.node_size != 0) {
		return STATUS_BAD_DATA;
	}

	// The size is now a divisor of the block size: with blocks of 2048 bytes, 1024 passes, while
	// 4096 leaves a remainder and was refused.
	fNodeSize = fHeader.node_size;
	// This bound must come before the lookup in kKeyTypes below, which data_type indexes.
	if (fHeader.data_type >= kKeyTypeCount)
		return STATUS_BAD_ARGUMENT_TYPE;
	if ((stream->mode & kIndexDirectoryMode) != 0
		&& (stream->mode & kIndexTypeModeMask)
			!= kKeyTypes[fHeader.data_type].indexMode) {
		return STATUS_BAD_ARGUMENT_TYPE;
	}
	if ((stream->mode & kAnyDirectoryMode) == 0)
		return STATUS_BAD_ARGUMENT_TYPE;
	fAllowDuplicates = (stream->mode & kAllowDuplicatesMode) != 0;

	const bplustree_node* root;
	// Loading the root here lets a bad root pointer show up in InitCheck(). The null test is
	// needed because SetTo() can return STATUS_OK without a node.
	if (cached.SetTo(fHeader.root_node_pointer, &root, true) != STATUS_OK
		|| root == NULL) {
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


status_code
BPlusTree::Find(const uint8* key, uint16 keyLength, off_t* value)
{
	if (key == NULL || keyLength == 0)
		return STATUS_INVALID_ARGUMENT;
	if (keyLength > kMaxKeyLength)
		return STATUS_NAME_TOO_LONG;
	if (fStatus != STATUS_OK)
		return fStatus;
	// Values of such a tree may be links to duplicate lists, which this search does not follow.
	if (fAllowDuplicates)
		return STATUS_BAD_ARGUMENT_TYPE;

	CachedNode cached(this);
	LoopDetector descent;
	off_t nodeOffset = fHeader.root_node_pointer;
	while (true) {
		const bplustree_node* node;
		if (cached.SetTo(nodeOffset, &node, true) != STATUS_OK
			|| node == NULL) {
			dprintf("bfs: b+tree node at %ld could not be loaded, inode %ld\n",
				nodeOffset, fStream->BlockNumber());
			return STATUS_ERROR;
		}

		uint16 index;
		off_t next;
		status_code status = _FindKey(node, key, keyLength, &index, &next);
		// Only in a leaf is a missing key the final answer; value is then left untouched. In an
		// inner node it is the usual case, and next still names the child to enter.
		if (node->IsLeaf()) {
			if (status == STATUS_OK && value != NULL)
				*value = next;
			return status;
		}
		if (status == STATUS_BAD_DATA)
			return status;

		// a child link back to a node above ends the descent
		if (descent.Visit(nodeOffset) || next == nodeOffset)
			return STATUS_ERROR;
		nodeOffset = next;
	}
}


// Without an exact match, index becomes that of the first greater key. Among the string keys b, d,
// f, a search for e compares d, then f, and ends with first = 2, so next is the value of f. A
// search for g ends with first = 3, the key count, and takes the overflow link.
status_code
BPlusTree::_FindKey(const bplustree_node* node, const uint8* key,
	uint16 keyLength, uint16* _index, off_t* _next) const
{
	if (node->all_key_count == 0) {
		*_index = 0;
		*_next = node->overflow_link;
		return STATUS_NO_SUCH_ENTRY;
	}

	int32 first = 0;
	int32 last = node->all_key_count - 1;
	while (first <= last) {
		int32 middle = (first + last) / 2;
		const uint8* searched;
		uint16 searchedLength;
		if (_KeyAt(node, middle, &searched, &searchedLength) != STATUS_OK)
			return STATUS_BAD_DATA;

		int32 order = _CompareKeys(key, keyLength, searched, searchedLength);
		if (order < 0)
			last = middle - 1;
		else if (order > 0)
			first = middle + 1;
		else {
			*_index = middle;
			*_next = node->ValueAt(middle);
			return STATUS_OK;
		}
	}

	*_index = first;
	*_next = first == node->all_key_count ? node->overflow_link
		: node->ValueAt(first);
	return STATUS_NO_SUCH_ENTRY;
}


int32
BPlusTree::_CompareKeys(const void* key1, int keyLength1, const void* key2,
	int keyLength2) const
{
	uint32 type = fHeader.data_type < kKeyTypeCount
		? kKeyTypes[fHeader.data_type].code : 0;
	return compareKeys(type, key1, keyLength1, key2, keyLength2);
}


status_code
BPlusTree::_KeyAt(const bplustree_node* node, int32 index, const uint8** _key,
	uint16* _length) const
{
	// The length is bounded before the sum, which leaves room for a 2-byte index entry and an
	// 8-byte value. In a node of 1024 bytes, a key at offset 1000 may have 14 bytes, not 15.
	uint16 length;
	const uint8* key = node->KeyAt(index, &length);
	if (key == NULL || length > kMaxKeyLength
		|| (size_t)(key - (const uint8*)node) + length + kKeyTrailerSize
			> (size_t)fNodeSize) {
		return STATUS_BAD_DATA;
	}
	*_key = key;
	*_length = length;
	return STATUS_OK;
}

}	// namespace BFS
