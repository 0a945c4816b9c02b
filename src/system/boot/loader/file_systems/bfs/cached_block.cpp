// The one-block window on a BFS volume.

#include "cached_block.h"

#include <stdlib.h>

#include "volume.h"

namespace BFS {


CachedBlock::CachedBlock(Volume& volume)
	:
	fVolume(volume),
	fBlockNumber(-1),
	fBlock(NULL)
{
}


CachedBlock::~CachedBlock()
{
	free(fBlock);
}


const uint8*
CachedBlock::SetTo(int64 block)
{
	if (fBlockNumber >= 0 && block == fBlockNumber)
		return fBlock;

	// The old number is dropped before the read, since a failed read may leave the buffer half
	// overwritten; the next call then reads again instead of returning stale bytes as a hit.
	fBlockNumber = -1;
	if (fBlock == NULL) {
		fBlock = (uint8*)malloc(fVolume.BlockSize());
		if (fBlock == NULL)
			return NULL;
	}
	if (fVolume.ReadBlock(block, fBlock) != STATUS_OK)
		return NULL;
	fBlockNumber = block;
	return fBlock;
}

}	// namespace BFS
