#ifndef KELVO_BFS_BPLUSTREE_H
#define KELVO_BFS_BPLUSTREE_H

// The B+trees that index BFS directories: the on-disk records, the reader
// of one tree, its one-node window and the iterator that is the cookie of
// an open directory. Offsets are byte positions in the tree's data stream.

#include <boot/cached_block.h>

#include "bfs.h"
#include "loop_detector.h"

namespace BFS {

class Stream;

static const uint32 kBPlusTreeMagic = 0x69f6c2e8;
static const uint16 kMaxKeyLength = 256;
static const off_t kNoNode = -1;

// the bytes of a node before its key data
static const size_t kNodeHeaderSize = 28;
// The smallest node that holds its header; node sizes divide the block
// size, which is a power of two, so they are powers of two as well.
static const uint32 kMinNodeSize = 32;

// The top two bits of a leaf value: a plain value, or a link to a list of
// duplicate values (a node of its own, or a 64-byte fragment of a node).
static const uint32 kDuplicateNodeLink = 2;
static const uint32 kDuplicateFragmentLink = 3;
static const uint64 kDuplicateLinkOffsetMask = 0x3ffffffffffffc00ULL;
static const uint64 kFragmentIndexMask = 0x3ff;
static const size_t kFragmentSize = 64;
static const size_t kDuplicateNodeArrayOffset = 16;
// duplicates are addressed by 8-bit signed indices
static const uint32 kMaxDuplicates = 127;

// key type codes
static const uint32 kStringType = 0x43535452;		// 'CSTR'
static const uint32 kMimeStringType = 0x4d494d53;	// 'MIMS'
static const uint32 kInt32Type = 0x4c4f4e47;		// 'LONG'
static const uint32 kUInt32Type = 0x554c4e47;		// 'ULNG'
static const uint32 kInt64Type = 0x4c4c4e47;		// 'LLNG'
static const uint32 kUInt64Type = 0x554c4c47;		// 'ULLG'
static const uint32 kFloatType = 0x464c4f54;		// 'FLOT'
static const uint32 kDoubleType = 0x44424c45;		// 'DBLE'

static const int8 kTraverseForward = 1;
static const int8 kTraverseBackward = -1;
static const int8 kBeginOfTree = 0;
static const int8 kEndOfTree = 1;

// the duplicate indicator of TreeIterator::Traverse
static const uint16 kPlainValue = 0;
static const uint16 kFirstDuplicate = 1;
static const uint16 kFurtherDuplicate = 2;


inline uint32
bplustree_link_kind(off_t value)
{
	return (uint64)value >> 62;
}


inline bool
bplustree_is_duplicate_link(off_t value)
{
	return bplustree_link_kind(value) >= kDuplicateNodeLink;
}


inline off_t
bplustree_duplicate_node_offset(off_t link)
{
	return (off_t)((uint64)link & kDuplicateLinkOffsetMask);
}


struct bplustree_header {
	uint32 magic;
	uint32 node_size;
	uint8 _reserved[4];
	uint32 data_type;
	int64 root_node_pointer;
	int64 free_node_pointer;
	int64 maximum_size;

	bool IsValid() const;
	bool IsValidLink(off_t link) const;
};

static_assert(sizeof(bplustree_header) == 40, "bplustree_header layout");


// A count word, of which only the low byte counts, then the values.
struct duplicate_array {
	int64 count_word;

	uint8 Count() const { return (uint8)count_word; }
	int64 ValueAt(int32 index) const
		{ return ((const int64*)(this + 1))[index]; }
};


// Keys lie back to back after the header; the key-length index (the end of
// each key within the key data) and the values follow, the values at any
// byte offset.
struct bplustree_node {
	int64 left_link;
	int64 right_link;
	int64 overflow_link;
	uint16 all_key_count;
	uint16 all_key_length;

	bool IsLeaf() const { return overflow_link == kNoNode; }

	const uint8* KeyData() const
		{ return (const uint8*)this + kNodeHeaderSize; }
	const uint16* KeyLengths() const
	{
		return (const uint16*)((const uint8*)this
			+ ROUNDUP(kNodeHeaderSize + all_key_length, 8));
	}
	const uint8* Values() const
		{ return (const uint8*)(KeyLengths() + all_key_count); }
	// where the value array ends, from the start of the node
	size_t ValuesEnd() const
		{ return Values() + 8 * all_key_count - (const uint8*)this; }
	int64 ValueAt(int32 index) const
	{
		int64 value;
		memcpy(&value, Values() + 8 * index, sizeof(value));
		return value;
	}

	// Null for an index below 0 or above the key count, or for a key-length
	// index that goes backwards; the index equal to the count points behind
	// the last key, with length 0. The key is not checked against the node.
	const uint8* KeyAt(int32 index, uint16* length) const;

	// The duplicate list a link leads to in this node, or null when its
	// fragment slot or its values would lie outside the node (of nodeSize
	// bytes) or it holds more values than can be addressed.
	const duplicate_array* DuplicateArray(off_t link, bool isFragment,
		uint32 nodeSize) const;
	// For a list that DuplicateArray() accepted.
	uint8 CountDuplicates(off_t link, bool isFragment) const;
	int64 DuplicateAt(off_t link, bool isFragment, int8 index) const;

private:
	const duplicate_array* _DuplicateArray(off_t link, bool isFragment) const;
};


int32 compareKeys(uint32 type, const void* key1, int keyLength1,
	const void* key2, int keyLength2);


class BPlusTree {
public:
	BPlusTree(Stream* stream);

	status_code SetTo(Stream* stream);
	status_code InitCheck() const { return fStatus; }

	status_code Find(const uint8* key, uint16 keyLength, off_t* value);

	Stream* GetStream() const { return fStream; }
	const bplustree_header& Header() const { return fHeader; }
	bool AllowsDuplicates() const { return fAllowDuplicates; }
	bool HasStringKeys() const { return fHeader.data_type == 0; }

	status_code _FindKey(const bplustree_node* node, const uint8* key,
		uint16 keyLength, uint16* index, off_t* next) const;
	int32 _CompareKeys(const void* key1, int keyLength1, const void* key2,
		int keyLength2) const;
	// A key that lies within its node (with room for its index entry and
	// value) and is not too long, or STATUS_BAD_DATA.
	status_code _KeyAt(const bplustree_node* node, int32 index,
		const uint8** key, uint16* length) const;

private:
	friend class CachedNode;
	friend class TreeIterator;

	status_code _SetTo(Stream* stream);

	Stream* fStream;
	bplustree_header fHeader;
	int32 fNodeSize;
	bool fAllowDuplicates;
	status_code fStatus;
};


// One node of a tree at a time, in the block of the volume's cache that
// holds it; the block stays in memory while the window shows the node.
class CachedNode {
public:
	CachedNode(BPlusTree* tree);
	~CachedNode();

	const bplustree_header* SetToHeader();
	const bplustree_node* SetTo(off_t offset, bool check = true);
	// STATUS_OK with a null node when the node cannot be read.
	status_code SetTo(off_t offset, const bplustree_node** node,
		bool check = true);

private:
	CachedNode(const CachedNode&);
	CachedNode& operator=(const CachedNode&);

	bool _IsValid(const bplustree_node* node) const;
	const uint8* _InternalSetTo(off_t offset, size_t size);

	BPlusTree* fTree;
	boot::CachedBlock* fBlock;
};


// A position in a tree; it starts before the first key.
class TreeIterator {
public:
	TreeIterator(BPlusTree* tree);

	status_code Goto(int8 to);
	status_code Rewind() { return Goto(kBeginOfTree); }
	status_code Traverse(int8 direction, void* key, uint16* keyLength,
		uint16 maxLength, off_t* value, uint16* duplicate);

private:
	struct Position {
		off_t nodeOffset;
		int32 key;
		LoopDetector siblings;
		int8 siblingDirection;
	};

	status_code _NextDuplicate(CachedNode& cached, off_t* value,
		uint16* duplicate);
	status_code _StepToKey(CachedNode& cached, int8 direction,
		const bplustree_node** node);
	status_code _EnterDuplicates(CachedNode& cached, off_t link,
		off_t* value, uint16* duplicate);
	Position _Position() const;
	void _Restore(const Position& position);

	BPlusTree* fTree;
	off_t fCurrentNodeOffset;
	int32 fCurrentKey;
	off_t fDuplicateNode;
	uint16 fDuplicate;
	uint16 fNumDuplicates;
	bool fIsFragment;
	// The leaves visited since the last positioning or change of direction,
	// and the duplicate nodes of the current list: a loop in their links
	// ends the walk instead of repeating it.
	LoopDetector fSiblings;
	int8 fSiblingDirection;
	LoopDetector fDuplicateNodes;
};

}	// namespace BFS

#endif
