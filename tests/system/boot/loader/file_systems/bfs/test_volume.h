#ifndef KELVO_TEST_BFS_TEST_VOLUME_H
#define KELVO_TEST_BFS_TEST_VOLUME_H

// BFS volumes built by hand in memory for the reader's tests, and the
// partition they are read through.
//
//	TestVolume image;						// 1 KiB blocks, empty
//	int64 root = image.NewInode();
//	int64 file = image.NewInode();
//	image.WriteFile(file, root, "kernel", kSmallFile, 3000);
//	TreeEntry entries[] = { { "kernel", file } };
//	image.WriteDirectory(root, root, "", entries, 1);
//	image.SetRoot(root);
//	TestPartition partition(image);
//	BFS::Volume volume(partition.Get());	// reads the image
//
// Everything lies in block numbers of the volume; inodes take one block each.
// Files hold pattern_byte(position) at every position, and extents are
// separated by a gap block of 0xee bytes, so that a read that strays past an
// extent's end shows. Trees are written into one extent of the directory's
// stream: the header at offset 0, then the nodes, leaves first from left to
// right and then each level above; node n lies at offset (n + 1) times the
// node size (TreeNodeOffset). MoveStream cuts such a stream into extents of
// every range afterwards.
//
// VolumeFixture gives a fresh VFS and an image with a root directory and one
// inode more for the test to write; it opens the volume when first asked.

#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <generic/debug_log.h>

#include "bfs.h"
#include "bplustree.h"
#include "memory_tree.h"
#include "stream.h"
#include "volume.h"

namespace bfs_test {

using BFS::bfs_inode;
using BFS::bfs_super_block;
using BFS::block_run;
using BFS::bplustree_header;
using BFS::bplustree_node;

static const int32 kDirectoryMode = S_IFDIR | 0755;
static const int32 kFileMode = S_IFREG | 0644;
static const int32 kLinkMode = S_IFLNK | 0777;


inline uint8
pattern_byte(uint64 position)
{
	return (uint8)(position * 7 + (position >> 8) * 13 + (position >> 16));
}


// How a file's contents are cut into extents: so many runs of so many
// blocks in each range. The double-indirect runs all have the length of the
// array's own run, as the format wants.
struct StreamLayout {
	int32 directRuns;
	uint16 directBlocks;
	int32 indirectRuns;
	uint16 indirectBlocks;
	int32 doubleIndirectRuns;
	uint16 doubleIndirectBlocks;
};

static const StreamLayout kSmallFile = { 3, 2, 0, 0, 0, 0 };


struct TreeEntry {
	const char* key;
	int64 value;
	uint16 length;		// 0: the key's strlen
};

struct TreeShape {
	uint32 nodeSize;
	int32 keysPerLeaf;
	int32 keysPerInnerNode;
	uint32 dataType;
};

static const TreeShape kDefaultTree = { 1024, 8, 4, 0 };


class TestVolume {
public:
	TestVolume(uint32 blockSize = 1024, int64 numBlocks = 2048,
		int32 agShift = 10)
		:
		fBlockSize(blockSize),
		fNumBlocks(numBlocks),
		fAGShift(agShift),
		fNextBlock(1)
	{
		fSize = blockSize * numBlocks;
		fData = (uint8*)calloc(1, fSize);
		if (fData == NULL)
			panic("test volume: no memory");

		bfs_super_block& superBlock = SuperBlock();
		strlcpy(superBlock.name, "Test Volume", sizeof(superBlock.name));
		superBlock.magic1 = BFS::kSuperBlockMagic1;
		superBlock.magic2 = BFS::kSuperBlockMagic2;
		superBlock.magic3 = BFS::kSuperBlockMagic3;
		superBlock.fs_byte_order = BFS::kLittleEndianByteOrder;
		superBlock.block_size = blockSize;
		superBlock.block_shift = __builtin_ctz(blockSize);
		superBlock.num_blocks = numBlocks;
		superBlock.inode_size = blockSize;
		superBlock.blocks_per_ag = 1;
		superBlock.ag_shift = agShift;
		superBlock.num_ags = (numBlocks + (1 << agShift) - 1) >> agShift;
	}

	~TestVolume()
	{
		free(fData);
	}

	uint8* Data() const { return fData; }
	size_t Size() const { return fSize; }
	uint32 BlockSize() const { return fBlockSize; }
	int64 NumBlocks() const { return fNumBlocks; }
	bfs_super_block& SuperBlock()
		{ return *(bfs_super_block*)(fData + 512); }
	uint8* Block(int64 block)
	{
		if (block < 0 || block >= fNumBlocks)
			panic("test volume: block off the volume");
		return fData + block * fBlockSize;
	}
	bfs_inode* Inode(int64 block) { return (bfs_inode*)Block(block); }

	block_run Run(int64 block, uint16 length) const
	{
		block_run run = { (int32)(block >> fAGShift),
			(uint16)(block & ((1 << fAGShift) - 1)), length };
		return run;
	}
	int64 ToBlock(block_run run) const
		{ return ((int64)run.allocation_group << fAGShift) | run.start; }

	// count blocks in a row, never across an allocation group
	int64 Allocate(int64 count)
	{
		int64 groupSize = (int64)1 << fAGShift;
		if (fNextBlock / groupSize != (fNextBlock + count - 1) / groupSize)
			fNextBlock = ROUNDUP(fNextBlock, groupSize);
		int64 block = fNextBlock;
		fNextBlock += count;
		if (count > groupSize || fNextBlock > fNumBlocks)
			panic("test volume: full");
		return block;
	}
	int64 NewInode() { return Allocate(1); }

	void SetRoot(int64 inode) { SuperBlock().root_dir = Run(inode, 1); }

	// The fixed part and the name item; the contents are left empty.
	void WriteInode(int64 block, int32 mode, int64 parent, const char* name)
	{
		uint8* data = Block(block);
		memset(data, 0, fBlockSize);
		bfs_inode* inode = (bfs_inode*)data;
		inode->magic1 = BFS::kInodeMagic1;
		inode->inode_num = Run(block, 1);
		inode->mode = mode;
		inode->flags = BFS::kInodeInUse;
		inode->parent = Run(parent, 1);
		inode->inode_size = fBlockSize;

		uint8* item = data + sizeof(bfs_inode);
		uint16 nameLength = strlen(name);
		uint16 nameSize = 1;
		memcpy(item + 4, &nameSize, 2);
		memcpy(item + 6, &nameLength, 2);
		item[8] = BFS::kNameSmallDataName;
		memcpy(item + 12, name, nameLength);
	}

	// A file of size bytes cut as the layout says (its runs must cover
	// size); returns the bytes the runs cover.
	int64 WriteFile(int64 inode, int64 parent, const char* name,
		const StreamLayout& layout, int64 size, int32 mode = kFileMode)
	{
		WriteInode(inode, mode, parent, name);
		return _WriteStream(Inode(inode)->data, layout, size, NULL);
	}

	// Moves the contents of an inode written in one extent (a tree, for
	// instance) into extents cut as the layout says.
	void MoveStream(int64 inode, const StreamLayout& layout)
	{
		BFS::data_stream& stream = Inode(inode)->data;
		size_t size = stream.size;
		uint8* contents = (uint8*)malloc(size);
		if (contents == NULL)
			panic("test volume: no memory");
		memcpy(contents, Block(ToBlock(stream.direct[0])), size);
		memset(&stream, 0, sizeof(stream));
		_WriteStream(stream, layout, size, contents);
		free(contents);
	}

	// The data runs of an inode's stream, in file order; gives their count.
	int32 StreamRuns(int64 inode, block_run* runs, int32 maxRuns)
	{
		const BFS::data_stream& stream = Inode(inode)->data;
		int32 count = 0;
		for (int32 i = 0; i < BFS::kDirectRunCount
				&& !stream.direct[i].IsZero() && count < maxRuns; i++) {
			runs[count++] = stream.direct[i];
		}
		uint32 runsPerBlock = fBlockSize / sizeof(block_run);
		if (!stream.indirect.IsZero()) {
			const block_run* list
				= (const block_run*)Block(ToBlock(stream.indirect));
			for (uint32 i = 0; i < stream.indirect.length * runsPerBlock
					&& !list[i].IsZero() && count < maxRuns; i++) {
				runs[count++] = list[i];
			}
		}
		if (!stream.double_indirect.IsZero()) {
			const block_run* arrays
				= (const block_run*)Block(ToBlock(stream.double_indirect));
			uint32 perArray = stream.double_indirect.length * runsPerBlock;
			for (uint32 a = 0; a < perArray && !arrays[a].IsZero(); a++) {
				const block_run* array
					= (const block_run*)Block(ToBlock(arrays[a]));
				for (uint32 i = 0; i < perArray && !array[i].IsZero()
						&& count < maxRuns; i++) {
					runs[count++] = array[i];
				}
			}
		}
		return count;
	}

	// A short link holds its text in the inode, a long one in its stream.
	void WriteLink(int64 inode, int64 parent, const char* name,
		const char* target)
	{
		size_t length = strlen(target);
		BFS::data_stream* stream = &Inode(inode)->data;
		if (length < sizeof(BFS::data_stream)) {
			WriteInode(inode, kLinkMode, parent, name);
			memcpy(stream, target, length + 1);
			return;
		}
		StreamLayout layout = { 1, (uint16)(length / fBlockSize + 1), 0, 0,
			0, 0 };
		WriteFile(inode, parent, name, layout, length, kLinkMode);
		Inode(inode)->flags |= BFS::kInodeLongSymlink;
		memcpy(Block(ToBlock(stream->direct[0])), target, length);
	}

	// A tree of the entries, in the order given (sorted by the caller), as
	// the data stream of the inode; returns the root node's offset.
	off_t WriteTree(int64 inode, const TreeEntry* entries, int32 count,
		const TreeShape& shape = kDefaultTree)
	{
		int32 leafCount = count == 0
			? 1 : (count + shape.keysPerLeaf - 1) / shape.keysPerLeaf;
		// the nodes of all levels, at most twice the leaves
		int32 capacity = 2 * leafCount + 2;
		int32 blocks = ((int64)(capacity + 1) * shape.nodeSize + fBlockSize - 1)
			/ fBlockSize;
		int64 first = Allocate(blocks);
		uint8* stream = Block(first);

		// last key of each node's subtree, for the level above
		const TreeEntry** lastKeys
			= new(std::nothrow) const TreeEntry*[capacity];
		int32 nodes = 0;
		for (int32 leaf = 0; leaf < leafCount; leaf++) {
			int32 start = leaf * shape.keysPerLeaf;
			int32 keys = min_c(shape.keysPerLeaf, count - start);
			_WriteNode(stream, shape.nodeSize, nodes, entries + start, keys,
				nodes > 0 ? TreeNodeOffset(shape, nodes - 1) : -1,
				leaf + 1 < leafCount ? TreeNodeOffset(shape, nodes + 1) : -1,
				-1);
			lastKeys[nodes] = keys > 0 ? entries + start + keys - 1 : NULL;
			nodes++;
		}

		int32 levelStart = 0;
		int32 levelCount = leafCount;
		while (levelCount > 1) {
			int32 fanOut = shape.keysPerInnerNode + 1;
			int32 parents = (levelCount + fanOut - 1) / fanOut;
			int32 parentStart = nodes;
			for (int32 parent = 0; parent < parents; parent++) {
				int32 firstChild = levelStart + parent * fanOut;
				int32 children = min_c(fanOut,
					levelStart + levelCount - firstChild);
				TreeEntry keys[64];
				for (int32 i = 0; i < children - 1; i++) {
					keys[i] = *lastKeys[firstChild + i];
					keys[i].value = TreeNodeOffset(shape, firstChild + i);
				}
				off_t left = parent > 0 ? TreeNodeOffset(shape, nodes - 1) : -1;
				off_t right = parent + 1 < parents
					? TreeNodeOffset(shape, nodes + 1) : -1;
				off_t overflow
					= TreeNodeOffset(shape, firstChild + children - 1);
				_WriteNode(stream, shape.nodeSize, nodes, keys, children - 1,
					left, right, overflow);
				lastKeys[nodes] = lastKeys[firstChild + children - 1];
				nodes++;
			}
			levelStart = parentStart;
			levelCount = parents;
		}
		delete[] lastKeys;

		off_t root = TreeNodeOffset(shape, nodes - 1);
		int64 treeSize = TreeNodeOffset(shape, nodes);
		bplustree_header* header = (bplustree_header*)stream;
		header->magic = BFS::kBPlusTreeMagic;
		header->node_size = shape.nodeSize;
		header->data_type = shape.dataType;
		header->root_node_pointer = root;
		header->free_node_pointer = -1;
		header->maximum_size = treeSize;

		BFS::data_stream& data = Inode(inode)->data;
		memset(&data, 0, sizeof(data));
		data.direct[0] = Run(first, blocks);
		data.max_direct_range = (off_t)blocks * fBlockSize;
		data.size = treeSize;
		return root;
	}

	// A directory whose tree holds "." and ".." besides the entries; all are
	// sorted here. Returns the root node's offset.
	off_t WriteDirectory(int64 inode, int64 parent, const char* name,
		const TreeEntry* entries, int32 count,
		const TreeShape& shape = kDefaultTree, int32 mode = kDirectoryMode)
	{
		WriteInode(inode, mode, parent, name);
		TreeEntry* all = new(std::nothrow) TreeEntry[count + 2];
		all[0] = TreeEntry{ ".", inode, 0 };
		all[1] = TreeEntry{ "..", parent, 0 };
		memcpy(all + 2, entries, count * sizeof(TreeEntry));
		sort_entries(all, count + 2);
		off_t root = WriteTree(inode, all, count + 2, shape);
		delete[] all;
		return root;
	}

	// The tree file of a directory written by WriteTree.
	uint8* TreeStream(int64 inode)
		{ return Block(ToBlock(Inode(inode)->data.direct[0])); }
	bplustree_header* TreeHeader(int64 inode)
		{ return (bplustree_header*)TreeStream(inode); }
	bplustree_node* TreeNode(int64 inode, off_t offset)
		{ return (bplustree_node*)(TreeStream(inode) + offset); }
	static off_t TreeNodeOffset(const TreeShape& shape, int32 node)
		{ return (off_t)(node + 1) * shape.nodeSize; }

	static uint16 key_length(const TreeEntry& entry)
		{ return entry.length != 0 ? entry.length : strlen(entry.key); }

	// Byte order, and the shorter of two keys equal over its length first.
	static void sort_entries(TreeEntry* entries, int32 count)
	{
		for (int32 i = 1; i < count; i++) {
			TreeEntry entry = entries[i];
			int32 j = i;
			while (j > 0 && _Less(entry, entries[j - 1])) {
				entries[j] = entries[j - 1];
				j--;
			}
			entries[j] = entry;
		}
	}

private:
	static bool _Less(const TreeEntry& a, const TreeEntry& b)
	{
		uint16 lengthA = key_length(a);
		uint16 lengthB = key_length(b);
		int order = memcmp(a.key, b.key, min_c(lengthA, lengthB));
		return order < 0 || (order == 0 && lengthA < lengthB);
	}

	// The runs of a stream of size bytes: the contents are copied from
	// source, or are the pattern when there is none.
	int64 _WriteStream(BFS::data_stream& stream, const StreamLayout& layout,
		int64 size, const uint8* source)
	{
		off_t position = 0;
		for (int32 i = 0; i < layout.directRuns; i++) {
			stream.direct[i] = _WriteExtent(layout.directBlocks, position,
				source, size);
			position += (off_t)layout.directBlocks * fBlockSize;
		}
		stream.max_direct_range = position;

		uint32 runsPerBlock = fBlockSize / sizeof(block_run);
		if (layout.indirectRuns > 0) {
			uint16 listBlocks
				= (layout.indirectRuns + runsPerBlock - 1) / runsPerBlock;
			int64 list = Allocate(listBlocks);
			stream.indirect = Run(list, listBlocks);
			block_run* runs = (block_run*)Block(list);
			for (int32 i = 0; i < layout.indirectRuns; i++) {
				runs[i] = _WriteExtent(layout.indirectBlocks, position, source,
					size);
				position += (off_t)layout.indirectBlocks * fBlockSize;
			}
		}
		stream.max_indirect_range = position;

		if (layout.doubleIndirectRuns > 0) {
			uint16 length = layout.doubleIndirectBlocks;
			int64 runsPerArray = (int64)runsPerBlock * length;
			int64 first = Allocate(length);
			stream.double_indirect = Run(first, length);
			block_run* arrays = (block_run*)Block(first);
			block_run* runs = NULL;
			for (int32 i = 0; i < layout.doubleIndirectRuns; i++) {
				if (i % runsPerArray == 0) {
					int64 array = Allocate(length);
					arrays[i / runsPerArray] = Run(array, length);
					runs = (block_run*)Block(array);
				}
				runs[i % runsPerArray] = _WriteExtent(length, position, source,
					size);
				position += (off_t)length * fBlockSize;
			}
			stream.max_double_indirect_range = position;
		}

		if (size > position)
			panic("test volume: the layout does not cover the file");
		stream.size = size;
		return position;
	}

	// One extent of contents at the position, and a gap block after it.
	block_run _WriteExtent(uint16 blocks, off_t position, const uint8* source,
		int64 sourceSize)
	{
		int64 first = Allocate(blocks + 1);
		uint8* data = Block(first);
		for (size_t i = 0; i < (size_t)blocks * fBlockSize; i++) {
			if (source == NULL)
				data[i] = pattern_byte(position + i);
			else if (position + (int64)i < sourceSize)
				data[i] = source[position + i];
		}
		memset(Block(first + blocks), 0xee, fBlockSize);
		return Run(first, blocks);
	}

	void _WriteNode(uint8* stream, uint32 nodeSize, int32 index,
		const TreeEntry* entries, int32 count, off_t left,
		off_t right, off_t overflow)
	{
		uint8* data = stream + (index + 1) * (size_t)nodeSize;
		memset(data, 0, nodeSize);
		bplustree_node* node = (bplustree_node*)data;
		node->left_link = left;
		node->right_link = right;
		node->overflow_link = overflow;
		node->all_key_count = count;
		uint16 keyLength = 0;
		for (int32 i = 0; i < count; i++) {
			uint16 length = key_length(entries[i]);
			memcpy(data + BFS::kNodeHeaderSize + keyLength, entries[i].key,
				length);
			keyLength += length;
		}
		node->all_key_length = keyLength;
		uint16* keyEnds = (uint16*)node->KeyLengths();
		uint8* values = (uint8*)node->Values();
		if (node->ValuesEnd() > nodeSize)
			panic("test volume: the keys do not fit the node");
		uint16 end = 0;
		for (int32 i = 0; i < count; i++) {
			end += key_length(entries[i]);
			keyEnds[i] = end;
			memcpy(values + 8 * i, &entries[i].value, 8);
		}
	}

	uint32 fBlockSize;
	int64 fNumBlocks;
	int32 fAGShift;
	int64 fNextBlock;
	size_t fSize;
	uint8* fData;
};


// A memory disk that counts the reads that reach it.
class CountingDisk : public MemoryDisk {
public:
	CountingDisk(const uint8* data, size_t size)
		:
		MemoryDisk(data, size, "bfs test disk"),
		fReads(0)
	{
	}

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		fReads++;
		return MemoryDisk::ReadAt(cookie, pos, buffer, bufferSize);
	}

	int32 Reads() const { return fReads; }

private:
	int32 fReads;
};


// The whole image as a partition of a memory disk.
class TestPartition {
public:
	TestPartition(const TestVolume& image)
		:
		TestPartition(image.Data(), image.Size())
	{
	}

	TestPartition(const uint8* data, size_t size)
		:
		fDisk(new(std::nothrow) CountingDisk(data, size)),
		fPartition(NULL)
	{
		int fd = open_node(fDisk, O_RDONLY);
		if (fd < 0)
			panic("test partition: cannot open the disk");
		fPartition = new(std::nothrow) boot::Partition(fd);
		fPartition->size = size;
		close(fd);
	}

	~TestPartition()
	{
		delete fPartition;
		fDisk->Release();
	}

	boot::Partition* Get() const { return fPartition; }
	int32 Reads() const { return fDisk->Reads(); }

private:
	CountingDisk* fDisk;
	boot::Partition* fPartition;
};


// An image with a root directory and one more inode (kFile) that each test
// writes as it needs; the volume is opened on first use, after the test
// wrote the image. Each fixture starts with a fresh VFS.
class VolumeFixture {
public:
	static const int64 kRoot = 1;
	static const int64 kFile = 2;

	VolumeFixture(uint32 blockSize = 1024, int64 numBlocks = 2048,
			int32 agShift = 10)
		:
		image(blockSize, numBlocks, agShift),
		fPartition(NULL),
		fVolume(NULL)
	{
		image.NewInode();
		image.NewInode();
		image.WriteDirectory(kRoot, kRoot, "", NULL, 0);
		image.SetRoot(kRoot);
	}

	~VolumeFixture()
	{
		delete fVolume;
		delete fPartition;
	}

	BFS::Volume& Volume()
	{
		if (fVolume == NULL) {
			fPartition = new(std::nothrow) TestPartition(image);
			fVolume = new(std::nothrow) BFS::Volume(fPartition->Get());
			if (fVolume->InitCheck() != STATUS_OK)
				panic("fixture: volume does not mount");
		}
		return *fVolume;
	}

	BFS::Stream Stream(int64 block = kFile)
		{ return BFS::Stream(Volume(), block); }
	Node* NodeAt(int64 block = kFile)
		{ return BFS::Stream::NodeFactory(Volume(), block); }
	// The device reads since the volume was opened.
	int32 DeviceReads() { Volume(); return fPartition->Reads(); }

private:
	// first, so that the heap is there for the image
	struct FreshVFS {
		FreshVFS() { memory_tree_reset_vfs(); }
	} fFreshVFS;

public:
	TestVolume image;

private:
	TestPartition* fPartition;
	BFS::Volume* fVolume;
};


// Whether the debug log got the text since the position.
inline bool
log_contains_since(size_t position, const char* text)
{
	size_t size;
	char* log = platform_debug_get_log_buffer(&size);
	if (log == NULL || position > size)
		return false;
	return strstr(log + position, text) != NULL;
}

}	// namespace bfs_test

#endif
