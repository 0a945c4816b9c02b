// Loading one node of a tree from the tree's data stream.

#include "bplustree.h"

#include <new>

#include <boot/platform.h>

#include "stream.h"
#include "volume.h"

namespace BFS {


// A tree without a stream has no volume: the handle is made on the first
// load, which such a tree never gets to.
CachedNode::CachedNode(BPlusTree* tree)
	:
	fTree(tree),
	fBlock(NULL)
{
}


CachedNode::~CachedNode()
{
	delete fBlock;
}


// The header is read without the node checks: they need the node size that
// only the header gives.
const bplustree_header*
CachedNode::SetToHeader()
{
	if (fTree == NULL || fTree->fStream == NULL)
		return NULL;
	return (const bplustree_header*)_InternalSetTo(0,
		sizeof(bplustree_header));
}


const bplustree_node*
CachedNode::SetTo(off_t offset, bool check)
{
	const bplustree_node* node;
	if (SetTo(offset, &node, check) != STATUS_OK)
		return NULL;
	return node;
}


status_code
CachedNode::SetTo(off_t offset, const bplustree_node** _node, bool check)
{
	*_node = NULL;
	if (fTree == NULL || fTree->fStream == NULL)
		return STATUS_INVALID_ARGUMENT;

	const bplustree_header& header = fTree->fHeader;
	off_t nodeSize = fTree->fNodeSize;
	if (offset <= 0 || offset > header.maximum_size
		|| header.maximum_size - offset < nodeSize || offset % nodeSize != 0) {
		return STATUS_INVALID_ARGUMENT;
	}

	const bplustree_node* node
		= (const bplustree_node*)_InternalSetTo(offset, nodeSize);
	if (node == NULL)
		return STATUS_OK;
	if (check && !_IsValid(node)) {
		dprintf("bfs: invalid node [%p] read from offset %ld (block %ld), "
			"inode at %ld\n", node, offset, fBlock->BlockNumber(),
			fTree->fStream->BlockNumber());
		return STATUS_BAD_DATA;
	}
	*_node = node;
	return STATUS_OK;
}


bool
CachedNode::_IsValid(const bplustree_node* node) const
{
	const bplustree_header& header = fTree->fHeader;
	return header.IsValidLink(node->left_link)
		&& header.IsValidLink(node->right_link)
		&& header.IsValidLink(node->overflow_link)
		&& node->ValuesEnd() <= (size_t)fTree->fNodeSize;
}


// The record of size bytes at offset, which must lie within one block of
// the stream.
const uint8*
CachedNode::_InternalSetTo(off_t offset, size_t size)
{
	Stream* stream = fTree->fStream;
	if (offset >= stream->data.size)
		return NULL;

	block_run run;
	off_t runOffset;
	if (stream->FindBlockRun(offset, run, runOffset) != STATUS_OK)
		return NULL;

	Volume& volume = stream->GetVolume();
	uint32 blockSize = volume.BlockSize();
	off_t inRun = offset - runOffset;
	size_t inBlock = inRun % blockSize;
	if (inBlock + size > blockSize)
		return NULL;

	if (fBlock == NULL) {
		fBlock = new(std::nothrow) boot::CachedBlock(volume.BlockBuffer());
		if (fBlock == NULL)
			return NULL;
	}
	const uint8* block = fBlock->SetTo(volume.ToBlock(run) + inRun / blockSize);
	if (block == NULL) {
		dprintf("bfs: %s:%d: %s\n", "InternalSetTo", __LINE__,
			"error message unavailable");
		return NULL;
	}
	return block + inBlock;
}

}	// namespace BFS
