// The tree header's checks and the accessors of a node's keys, values and
// duplicate lists.

#include "bplustree.h"

namespace BFS {


bool
bplustree_header::IsValid() const
{
	// The zero test comes first because the modulo by node_size after it would otherwise divide by
	// zero.
	return node_size != 0 && magic == kBPlusTreeMagic
		&& root_node_pointer % node_size == 0
		&& IsValidLink(root_node_pointer) && IsValidLink(free_node_pointer);
}


bool
bplustree_header::IsValidLink(off_t link) const
{
	// kNoNode marks an absent link and passes. Any other link must leave room for a whole node:
	// with a maximum_size of 4096 and nodes of 1024, 3072 passes and 3073 does not.
	if (link == kNoNode)
		return true;
	// link <= maximum_size - node_size, without overflowing
	return link > 0 && link <= maximum_size
		&& maximum_size - link >= (off_t)node_size;
}


const uint8*
bplustree_node::KeyAt(int32 index, uint16* length) const
{
	if (index < 0 || index > all_key_count)
		return NULL;

	const uint16* keyEnds = KeyLengths();
	// The table holds end offsets, not lengths: with ends 3, 8 and 12, key 1 starts at 3 and is 5
	// bytes long.
	uint16 start = index == 0 ? 0 : keyEnds[index - 1];
	if (index == all_key_count) {
		*length = 0;
		return KeyData() + start;
	}
	// Falling ends would wrap the unsigned length round to a huge value.
	if (keyEnds[index] < start)
		return NULL;
	*length = keyEnds[index] - start;
	return KeyData() + start;
}


const duplicate_array*
bplustree_node::_DuplicateArray(off_t link, bool isFragment) const
{
	size_t offset = isFragment
		? kFragmentSize * ((uint64)link & kFragmentIndexMask)
		: kDuplicateNodeArrayOffset;
	return (const duplicate_array*)((const uint8*)this + offset);
}


const duplicate_array*
bplustree_node::DuplicateArray(off_t link, bool isFragment,
	uint32 nodeSize) const
{
	size_t start = (const uint8*)_DuplicateArray(link, isFragment)
		- (const uint8*)this;
	size_t end = isFragment ? start + kFragmentSize : nodeSize;
	// The count may be read only once the array's fixed part is known to fit.
	if (end > nodeSize || start + sizeof(duplicate_array) > end)
		return NULL;

	const duplicate_array* array = _DuplicateArray(link, isFragment);
	size_t count = array->Count();
	if (count > kMaxDuplicates
		|| start + sizeof(duplicate_array) + 8 * count > end) {
		return NULL;
	}
	return array;
}


uint8
bplustree_node::CountDuplicates(off_t link, bool isFragment) const
{
	// Checks no bounds, so DuplicateArray must have accepted the same link first.
	return _DuplicateArray(link, isFragment)->Count();
}


int64
bplustree_node::DuplicateAt(off_t link, bool isFragment, int8 index) const
{
	return _DuplicateArray(link, isFragment)->ValueAt(index);
}

}	// namespace BFS
