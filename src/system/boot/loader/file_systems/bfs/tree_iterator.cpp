// Walking a tree's leaves in key order, one value per step; the values of a
// duplicate list are handed out one by one under the same key.

#include "bplustree.h"

#include <boot/platform.h>

#include "stream.h"

namespace BFS {


// Moves a cursor, made of a leaf offset and a key index, through a B+tree and copies out the key
// and value it reaches. Goto descends from the root to the first or last leaf; Traverse calls it
// when no leaf is set, then steps to the next key or, while a duplicate list is open, takes that
// list's next value first. Separate loop detectors watch the descent, the sibling links and the
// duplicate nodes, so that links forming a circle cannot keep the walk going forever.
TreeIterator::TreeIterator(BPlusTree* tree)
	:
	fTree(tree),
	fCurrentNodeOffset(kNoNode),
	fCurrentKey(0),
	fDuplicateNode(kNoNode),
	fDuplicate(0),
	fNumDuplicates(0),
	fIsFragment(false),
	fSiblingDirection(kTraverseForward)
{
}


status_code
TreeIterator::Goto(int8 to)
{
	if (fTree == NULL || fTree->fStream == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (fTree->InitCheck() != STATUS_OK)
		return fTree->InitCheck();

	CachedNode cached(fTree);
	LoopDetector descent;
	off_t nodeOffset = fTree->fHeader.root_node_pointer;
	while (true) {
		const bplustree_node* node;
		if (descent.Visit(nodeOffset)
			|| cached.SetTo(nodeOffset, &node, true) != STATUS_OK
			|| node == NULL) {
			dprintf("bfs: %s fails\n", "Goto");
			return STATUS_ERROR;
		}

		if (node->IsLeaf()) {
			fCurrentNodeOffset = nodeOffset;
			// The index starts one step outside the keys because Traverse moves before it reads:
			// with 5 keys, -1 becomes 0 going forward and 5 becomes 4 going backward.
			fCurrentKey = to == kBeginOfTree ? -1 : node->all_key_count;
			fDuplicateNode = kNoNode;
			fSiblings.Reset();
			fSiblings.Visit(nodeOffset);
			fSiblingDirection = to == kBeginOfTree
				? kTraverseForward : kTraverseBackward;
			return STATUS_OK;
		}

		// the node check made sure that the value array lies in the node
		if (to == kEndOfTree || node->all_key_count == 0)
			nodeOffset = node->overflow_link;
		else
			nodeOffset = node->ValueAt(0);
	}
}


status_code
TreeIterator::Traverse(int8 direction, void* key, uint16* keyLength,
	uint16 maxLength, off_t* value, uint16* duplicate)
{
	if (fTree == NULL)
		return STATUS_INTERRUPTED;
	if (fTree->InitCheck() != STATUS_OK)
		return fTree->InitCheck();
	if (fCurrentNodeOffset == kNoNode
		&& Goto(direction == kTraverseForward ? kBeginOfTree : kEndOfTree)
			!= STATUS_OK) {
		return STATUS_ERROR;
	}

	CachedNode cached(fTree);
	// An open list is finished before the key moves on, in the same order for both directions. key
	// and keyLength are set only with its first value, not here. A failure has already closed the
	// list, and the walk goes on to the next key.
	if (fDuplicateNode != kNoNode
		&& _NextDuplicate(cached, value, duplicate) == STATUS_OK) {
		return STATUS_OK;
	}

	// Saved so that a failed step can be undone: at the end of the tree the index stays on the
	// last key, and a key too large for the buffer comes again on the next call.
	Position position = _Position();
	const bplustree_node* node;
	status_code status = _StepToKey(cached, direction, &node);
	if (status != STATUS_OK) {
		_Restore(position);
		return status;
	}
	if (duplicate != NULL)
		*duplicate = kPlainValue;

	const uint8* keyData;
	uint16 length;
	status = fTree->_KeyAt(node, fCurrentKey, &keyData, &length);
	if (status != STATUS_OK)
		return status;

	bool isString = fTree->HasStringKeys();
	// A string needs room for its terminator: with maxLength 8, a string of 7 bytes fits and one
	// of 8 does not, while another key type may fill all 8.
	if (length + (isString ? 1 : 0) > maxLength) {
		if (!isString || maxLength < kMaxKeyLength) {
			_Restore(position);
			return STATUS_VALUE_TOO_LARGE;
		}
		length = kMaxKeyLength - 1;
	}
	memcpy(key, keyData, length);
	if (isString)
		((char*)key)[length] = '\0';
	*keyLength = length;

	off_t found = node->ValueAt(fCurrentKey);
	if (bplustree_is_duplicate_link(found))
		return _EnterDuplicates(cached, found, value, duplicate);
	if (value != NULL)
		*value = found;
	return STATUS_OK;
}


// Moves to the next key in the direction, across leaves; the leaf that
// holds it is loaded in cached.
status_code
TreeIterator::_StepToKey(CachedNode& cached, int8 direction,
	const bplustree_node** _node)
{
	const bplustree_node* node;
	if (cached.SetTo(fCurrentNodeOffset, &node, true) != STATUS_OK
		|| node == NULL) {
		return STATUS_ERROR;
	}
	// Turning round passes leaves already visited, which the detector would take for a loop, so it
	// starts afresh from the current leaf.
	if (direction != fSiblingDirection) {
		fSiblings.Reset();
		fSiblings.Visit(fCurrentNodeOffset);
		fSiblingDirection = direction;
	}

	fCurrentKey += direction;
	// A loop rather than one test, since a leaf without keys is passed too: going backward its
	// index starts at 0 - 1 = -1, and the left link is followed again.
	while (direction == kTraverseForward
			? fCurrentKey >= node->all_key_count : fCurrentKey < 0) {
		off_t next = direction == kTraverseForward
			? node->right_link : node->left_link;
		if (next == kNoNode)
			return STATUS_NO_SUCH_ENTRY;
		if (fSiblings.Visit(next))
			return STATUS_BAD_DATA;
		if (cached.SetTo(next, &node, true) != STATUS_OK || node == NULL)
			return STATUS_ERROR;
		// leaves link only to leaves
		if (!node->IsLeaf())
			return STATUS_BAD_DATA;
		fCurrentNodeOffset = next;
		fCurrentKey = direction == kTraverseForward
			? 0 : node->all_key_count - 1;
	}
	if (fCurrentKey < 0 || fCurrentKey >= node->all_key_count)
		return STATUS_ERROR;

	*_node = node;
	return STATUS_OK;
}


status_code
TreeIterator::_EnterDuplicates(CachedNode& cached, off_t link, off_t* value,
	uint16* duplicate)
{
	off_t nodeOffset = bplustree_duplicate_node_offset(link);
	bool isFragment
		= bplustree_link_kind(link) == kDuplicateFragmentLink;
	const bplustree_node* node = cached.SetTo(nodeOffset, false);
	if (node == NULL)
		return STATUS_ERROR;
	if (node->DuplicateArray(link, isFragment, fTree->fNodeSize) == NULL)
		return STATUS_BAD_DATA;

	fDuplicateNodes.Reset();
	fDuplicateNodes.Visit(nodeOffset);
	fIsFragment = isFragment;
	fNumDuplicates = node->CountDuplicates(link, isFragment);
	off_t found = 0;
	if (fNumDuplicates > 0) {
		fDuplicateNode = link;
		found = node->DuplicateAt(link, isFragment, 0);
		fDuplicate = 1;
		if (duplicate != NULL)
			*duplicate = kFirstDuplicate;
	}
	if (value != NULL)
		*value = found;
	return STATUS_OK;
}


// The next value of the duplicate list being walked, or a failure when the
// list is done (or cannot be read), which leaves it.
status_code
TreeIterator::_NextDuplicate(CachedNode& cached, off_t* value,
	uint16* duplicate)
{
	off_t link = fDuplicateNode;
	// Cleared first so that each failing return below leaves the list; only a value handed out
	// sets it again.
	fDuplicateNode = kNoNode;
	if (fIsFragment && fDuplicate >= fNumDuplicates)
		return STATUS_NO_SUCH_ENTRY;

	const bplustree_node* node
		= cached.SetTo(bplustree_duplicate_node_offset(link), false);
	if (node == NULL)
		return STATUS_ERROR;

	// With 3 values in a node, _EnterDuplicates gives number 0 and two calls here give 1 and 2;
	// the next finds fDuplicate at 3, follows right_link and starts over at 0.
	if (!fIsFragment && fDuplicate >= fNumDuplicates) {
		// the list goes on in the next duplicate node
		link = node->right_link;
		if (link == kNoNode
			|| fDuplicateNodes.Visit(bplustree_duplicate_node_offset(link))) {
			return STATUS_NO_SUCH_ENTRY;
		}
		node = cached.SetTo(bplustree_duplicate_node_offset(link), false);
		if (node == NULL
			|| node->DuplicateArray(link, false, fTree->fNodeSize) == NULL) {
			return STATUS_ERROR;
		}
		fNumDuplicates = node->CountDuplicates(link, false);
		fDuplicate = 0;
	}
	// This also ends the list when the node just followed holds no values.
	if (fDuplicate >= fNumDuplicates
		|| node->DuplicateArray(link, fIsFragment, fTree->fNodeSize) == NULL) {
		return STATUS_NO_SUCH_ENTRY;
	}

	if (value != NULL)
		*value = node->DuplicateAt(link, fIsFragment, fDuplicate);
	fDuplicate++;
	fDuplicateNode = link;
	if (duplicate != NULL)
		*duplicate = kFurtherDuplicate;
	return STATUS_OK;
}


TreeIterator::Position
TreeIterator::_Position() const
{
	Position position = { fCurrentNodeOffset, fCurrentKey, fSiblings,
		fSiblingDirection };
	return position;
}


void
TreeIterator::_Restore(const Position& position)
{
	fCurrentNodeOffset = position.nodeOffset;
	fCurrentKey = position.key;
	fSiblings = position.siblings;
	fSiblingDirection = position.siblingDirection;
}

}	// namespace BFS
