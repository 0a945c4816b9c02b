#ifndef KELVO_FATFS_CACHED_BLOCK_H
#define KELVO_FATFS_CACHED_BLOCK_H

// One device block held in memory, read on demand and written back on
// request.

#include <system/defs.h>

namespace FATFS {

class Volume;

class CachedBlock {
public:
	enum {
		READ = 1
	};

	CachedBlock(Volume& volume);
	CachedBlock(Volume& volume, off_t block);
	~CachedBlock();

	// Reads the block unless it is the one held; a failure leaves none held.
	status_code SetTo(off_t block, int mode);
	uint8* SetTo(off_t block);

	uint8* Block() const { return fBlock; }
	off_t BlockNumber() const { return fBlockNumber; }

	// Writes the held block back; a failure also forgets it, so that the
	// next use reads what the device really holds.
	status_code Flush();

private:
	Volume& fVolume;
	off_t fBlockNumber;
	uint8* fBlock;
};

}	// namespace FATFS

#endif
