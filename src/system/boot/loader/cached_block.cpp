// The one-block buffer of the file systems.

#include <boot/cached_block.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

namespace boot {

CachedBlock::CachedBlock(int device, uint32 blockShift, int64 blockCount)
	:
	fDevice(device),
	fBlockShift(blockShift),
	fBlockCount(blockCount),
	fBlockNumber(-1),
	fBlock(NULL)
{
}


CachedBlock::~CachedBlock()
{
	free(fBlock);
}


status_code
CachedBlock::Load(int64 block)
{
	if (fBlock == NULL) {
		fBlock = (uint8*)malloc(_BlockSize());
		if (fBlock == NULL)
			return STATUS_NO_MEMORY;
	}
	if (fBlockNumber >= 0 && block == fBlockNumber)
		return STATUS_OK;

	fBlockNumber = -1;
	if (!_IsValidBlock(block))
		return STATUS_BAD_DATA;
	ssize_t bytesRead = read_pos(fDevice, block << fBlockShift, fBlock,
		_BlockSize());
	if (bytesRead < 0)
		return errno;
	if ((size_t)bytesRead != _BlockSize())
		return STATUS_ERROR;
	fBlockNumber = block;
	return STATUS_OK;
}


uint8*
CachedBlock::SetTo(int64 block)
{
	return Load(block) == STATUS_OK ? fBlock : NULL;
}


status_code
CachedBlock::Flush()
{
	if (fBlockNumber < 0)
		return STATUS_INVALID_ARGUMENT;

	ssize_t written = write_pos(fDevice, fBlockNumber << fBlockShift, fBlock,
		_BlockSize());
	status_code status = STATUS_OK;
	if (written < 0)
		status = errno;
	else if ((size_t)written != _BlockSize())
		status = STATUS_ERROR;
	if (status != STATUS_OK)
		fBlockNumber = -1;
	return status;
}


// Negative numbers and those whose byte offset would not fit are never
// blocks of a device.
bool
CachedBlock::_IsValidBlock(int64 block) const
{
	if (block < 0 || block > (INT64_MAX >> fBlockShift))
		return false;
	return fBlockCount < 0 || block < fBlockCount;
}

}	// namespace boot
