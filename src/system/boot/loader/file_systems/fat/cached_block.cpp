// The block buffers through which the FAT, the FS-information sector and
// partial blocks of data are read and written.

#include "cached_block.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "volume.h"

namespace FATFS {

// Holds a single device block in a buffer that is allocated on the first load and reused for later
// ones. fBlockNumber is -1 unless a whole block was read, and both SetTo and Flush depend on it.
// Changes made through Block() reach the device only by Flush; loading another block before that
// drops them.
CachedBlock::CachedBlock(Volume& volume)
	:
	fVolume(volume),
	fBlockNumber(-1),
	fBlock(NULL)
{
}


CachedBlock::CachedBlock(Volume& volume, off_t block)
	:
	fVolume(volume),
	fBlockNumber(-1),
	fBlock(NULL)
{
	SetTo(block);
}


CachedBlock::~CachedBlock()
{
	free(fBlock);
}


status_code
CachedBlock::SetTo(off_t block, int mode)
{
	if (fBlock == NULL) {
		fBlock = (uint8*)malloc(fVolume.BlockSize());
		if (fBlock == NULL)
			return STATUS_NO_MEMORY;
	}
	if (block == fBlockNumber)
		return STATUS_OK;

	// Forgotten before the read, since a failed or short one may already have overwritten part of
	// the old block.
	fBlockNumber = -1;
	ssize_t bytesRead = read_pos(fVolume.Device(),
		block << fVolume.BlockShift(), fBlock, fVolume.BlockSize());
	if (bytesRead < 0)
		return errno;
	if ((size_t)bytesRead != fVolume.BlockSize())
		return STATUS_ERROR;
	fBlockNumber = block;
	return STATUS_OK;
}


uint8*
CachedBlock::SetTo(off_t block)
{
	return SetTo(block, READ) == STATUS_OK ? fBlock : NULL;
}


status_code
CachedBlock::Flush()
{
	if (fBlockNumber < 0)
		return STATUS_INVALID_ARGUMENT;

	ssize_t written = write_pos(fVolume.Device(),
		fBlockNumber << fVolume.BlockShift(), fBlock, fVolume.BlockSize());
	status_code status = STATUS_OK;
	if (written < 0)
		status = errno;
	else if ((size_t)written != fVolume.BlockSize())
		status = STATUS_ERROR;
	if (status != STATUS_OK)
		fBlockNumber = -1;
	return status;
}

}	// namespace FATFS
