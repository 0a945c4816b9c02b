#ifndef KELVO_BFS_STREAM_H
#define KELVO_BFS_STREAM_H

// An inode opened for reading: a copy of its fixed part and the volume it
// lives on. Every BFS node holds one.

#include <boot/cached_block.h>

#include "bfs.h"

class Node;

namespace BFS {

class Stream : public bfs_inode {
public:
	// Both read the fixed part of the inode at the run's first block or at
	// the block; an inode block off the volume, or one that cannot be read,
	// gives zeroes, which the inode check refuses.
	Stream(Volume& volume, block_run run);
	Stream(Volume& volume, int64 block);

	status_code InitCheck() const;
	Volume& GetVolume() const { return *fVolume; }
	// the volume block of the inode, from inode_num
	int64 BlockNumber() const;

	// The extent that holds byte pos and the file offset where it begins.
	// Every extent found is checked, lies on the volume and holds pos.
	status_code FindBlockRun(off_t pos, block_run& run, off_t& offset) const;
	// The count behind length is the one asked for on entry and the one read
	// on return.
	status_code ReadAt(off_t pos, uint8* buffer, size_t* length) const;
	status_code ReadLink(char* buffer, size_t bufferSize) const;
	// Length of the link text, for a symbolic link.
	off_t LinkLength() const;

	// Walks the small-data items of the inode block loaded into inode (one
	// inode_size block); a null item starts the walk. Every item handed out
	// lies wholly within the inode.
	status_code GetNextSmallData(const uint8* inode,
		const small_data** item) const;
	status_code GetName(char* buffer, size_t bufferSize) const;

	// The node for the inode at that block, with its one reference; null
	// when the block holds no usable inode or memory is short.
	static Node* NodeFactory(Volume& volume, int64 block);

private:
	// The blocks of an extent from the one that holds a position on.
	struct Extent {
		int64 block;
		int64 blocks;
	};
	// A run of the indirect list: the one at index of the list's map block
	// block, which begins at file offset start.
	struct IndirectPosition {
		int32 block;
		uint32 index;
		off_t start;
	};

	void _ReadInode(int64 block);
	status_code _FindExtent(off_t pos, Extent& extent) const;
	status_code _Read(off_t pos, uint8* buffer, size_t length,
		size_t& bytesRead) const;
	status_code _FindDirectRun(off_t pos, block_run& run,
		off_t& offset) const;
	status_code _FindIndirectRun(off_t pos, block_run& run,
		off_t& offset) const;
	status_code _FindDoubleIndirectRun(off_t pos, block_run& run,
		off_t& offset) const;

	Volume* fVolume;
	// Lookups run in file order: the last indirect run found, where the
	// next lookup resumes. The map blocks come from the volume's cache.
	mutable IndirectPosition fLastIndirect = {-1, 0, 0};
};

}	// namespace BFS

#endif
