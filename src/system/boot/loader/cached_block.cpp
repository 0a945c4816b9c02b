// A handle on one block of a volume's block cache.

#include <boot/cached_block.h>

namespace boot {

// Holds at most one entry of a block cache and gives it back when another block is loaded, on
// Unset or on destruction. Load acquires the entry, SetTo adds access to its data, and the other
// accessors and Flush reach it through _Held.
CachedBlock::CachedBlock(BlockCache& cache)
	:
	fCache(&cache),
	fEntry(NULL)
{
}


CachedBlock::~CachedBlock()
{
	Unset();
}


status_code
CachedBlock::Load(int64 block, int64 ahead)
{
	BlockCache::Entry* held = _Held();
	if (held != NULL && held->block == block) {
		fCache->_Touch(held);
		return STATUS_OK;
	}

	// The old entry goes back first, so a failed load leaves the former block unheld too.
	Unset();
	status_code status;
	fEntry = fCache->_Acquire(block, ahead, status);
	return status;
}


uint8*
CachedBlock::SetTo(int64 block)
{
	return Load(block) == STATUS_OK ? fEntry->Data() : NULL;
}


void
CachedBlock::Unset()
{
	if (fEntry == NULL)
		return;
	fCache->_Release(fEntry);
	fEntry = NULL;
}


uint8*
CachedBlock::Block() const
{
	BlockCache::Entry* held = _Held();
	return held != NULL ? held->Data() : NULL;
}


int64
CachedBlock::BlockNumber() const
{
	BlockCache::Entry* held = _Held();
	return held != NULL ? held->block : -1;
}


status_code
CachedBlock::Flush()
{
	BlockCache::Entry* held = _Held();
	if (held == NULL)
		return STATUS_INVALID_ARGUMENT;
	status_code status = fCache->_WriteBack(held);
	if (status != STATUS_OK)
		Unset();
	return status;
}


BlockCache::Entry*
CachedBlock::_Held() const
{
	// An entry with a negative block number counts as not held, yet Unset, which tests fEntry
	// itself, still releases it.
	return fEntry != NULL && fEntry->block >= 0 ? fEntry : NULL;
}

}	// namespace boot
