#ifndef KELVO_BFS_CACHED_BLOCK_H
#define KELVO_BFS_CACHED_BLOCK_H

// A one-block window on the volume, for the partial blocks of a read, the
// indirect block lists and the inode blocks that hold names. The buffer is
// taken from the heap on first use and kept until the window goes.

#include "bfs.h"

namespace BFS {

class CachedBlock {
public:
	CachedBlock(Volume& volume);
	~CachedBlock();

	// The block's bytes, or null when it lies off the volume, cannot be read
	// or no buffer can be had.
	const uint8* SetTo(int64 block);

private:
	CachedBlock(const CachedBlock&);
	CachedBlock& operator=(const CachedBlock&);

	Volume& fVolume;
	int64 fBlockNumber;
	uint8* fBlock;
};

}	// namespace BFS

#endif
