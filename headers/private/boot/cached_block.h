#ifndef KELVO_BOOT_CACHED_BLOCK_H
#define KELVO_BOOT_CACHED_BLOCK_H

// One device block held in memory, for the file systems: read on demand,
// written back on request. The buffer is taken from the heap on first use
// and kept until the object goes, so that a loop over blocks reads each into
// the same buffer.

#include <system/defs.h>

namespace boot {

class CachedBlock {
public:
	// Blocks are 1 << blockShift bytes of the device descriptor; block
	// numbers from blockCount on are refused, and with a negative
	// blockCount only the device's end bounds them.
	CachedBlock(int device, uint32 blockShift, int64 blockCount = -1);
	~CachedBlock();

	// Reads the block unless it is the one held; a failure leaves none
	// held: STATUS_NO_MEMORY, STATUS_BAD_DATA for a block number that lies
	// outside, the failed read's status, STATUS_ERROR for a short read.
	status_code Load(int64 block);
	// The block's bytes after Load, or null when it fails.
	uint8* SetTo(int64 block);

	uint8* Block() const { return fBlock; }
	int64 BlockNumber() const { return fBlockNumber; }

	// Writes the held block back: STATUS_INVALID_ARGUMENT when none is
	// held, the failed write's status, STATUS_ERROR for a short write. A
	// failure also forgets the block, so that the next use reads what the
	// device really holds.
	status_code Flush();

private:
	CachedBlock(const CachedBlock&);
	CachedBlock& operator=(const CachedBlock&);

	uint32 _BlockSize() const { return (uint32)1 << fBlockShift; }
	bool _IsValidBlock(int64 block) const;

	int fDevice;
	uint32 fBlockShift;
	int64 fBlockCount;
	int64 fBlockNumber;
	uint8* fBlock;
};

}	// namespace boot

#endif
