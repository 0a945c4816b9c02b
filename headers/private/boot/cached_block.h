#ifndef KELVO_BOOT_CACHED_BLOCK_H
#define KELVO_BOOT_CACHED_BLOCK_H

// One block of a volume's block cache, held for the file systems: read on
// demand, written back on request. The block stays in memory, and its
// bytes where Block() points, until the handle loads another or goes;
// handles of the same block share its bytes.

#include <boot/block_cache.h>

namespace boot {

class CachedBlock {
public:
	CachedBlock(BlockCache& cache);
	~CachedBlock();

	// Takes the block from the cache, which reads it unless it has it; a
	// failure leaves none held: STATUS_NO_MEMORY, STATUS_BAD_DATA for a
	// block number that lies outside, the failed read's status, STATUS_ERROR
	// for a short read. A failed read is not kept.
	// A block that must be read brings up to ahead of the blocks that
	// follow it along in the same device read, for a caller that will use
	// them next: no more than kBlockReadAheadBytes in all and a quarter of
	// the cache, none past the device's end nor from the first block the
	// cache keeps already on. They are kept as if loaded and let go, and a
	// read-ahead that fails leaves the block to be read alone.
	status_code Load(int64 block, int64 ahead = 0);
	// The block's bytes after Load, or null when it fails.
	uint8* SetTo(int64 block);
	// Lets go of the block held, if any.
	void Unset();

	uint8* Block() const;
	int64 BlockNumber() const;

	// Writes the held block back: STATUS_INVALID_ARGUMENT when none is
	// held, the failed write's status, STATUS_ERROR for a short write. A
	// failure also forgets the block, in this handle and in the cache, so
	// that the next use reads what the device really holds.
	status_code Flush();

private:
	CachedBlock(const CachedBlock&);
	CachedBlock& operator=(const CachedBlock&);

	// The entry held, unless the cache has forgotten its block since.
	BlockCache::Entry* _Held() const;

	BlockCache* fCache;
	BlockCache::Entry* fEntry;
};

}	// namespace boot

#endif
