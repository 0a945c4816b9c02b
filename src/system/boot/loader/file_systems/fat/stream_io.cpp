// Reading and writing the bytes of a stream. Whole device blocks go straight
// between the device and the caller's buffer; only partial blocks pass
// through a one-block buffer.

#include "stream.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "volume.h"

namespace FATFS {

// Copies part of one block, read into a buffer of its own.
static status_code
read_partial_block(Volume& volume, off_t block, off_t offset, uint8* buffer,
	size_t size)
{
	boot::CachedBlock cachedBlock = volume.BlockBuffer();
	uint8* data = cachedBlock.SetTo(block);
	if (data == NULL)
		return STATUS_IO_ERROR;
	memcpy(buffer, data + offset, size);
	return STATUS_OK;
}


static status_code
read_whole_block(Volume& volume, off_t block, uint8* buffer)
{
	ssize_t bytesRead = read_pos(volume.Device(), block << volume.BlockShift(),
		buffer, volume.BlockSize());
	return bytesRead == (ssize_t)volume.BlockSize() ? STATUS_OK
		: STATUS_IO_ERROR;
}


// A chain found damaged says so; any other block that cannot be located is
// an invalid position.
static status_code
locating_failure(status_code status)
{
	return status == STATUS_BAD_DATA ? status : STATUS_INVALID_ARGUMENT;
}


status_code
Stream::ReadAt(off_t pos, void* _buffer, size_t* _length, off_t* diskOffset)
{
	if (pos < 0) {
		*_length = 0;
		return STATUS_INVALID_ARGUMENT;
	}
	if (pos >= fSize) {
		*_length = 0;
		return STATUS_OK;
	}
	size_t length = *_length;
	if ((uint64)(fSize - pos) < length)
		length = fSize - pos;

	uint8* buffer = (uint8*)_buffer;
	uint32 blockSize = fVolume.BlockSize();
	off_t block;
	off_t offset;
	*_length = 0;
	status_code status = FindBlock(pos, block, offset);
	if (status != STATUS_OK)
		return locating_failure(status);
	if (diskOffset != NULL)
		*diskOffset = (block << fVolume.BlockShift()) + offset;

	size_t copied = 0;
	if (offset != 0) {
		copied = min_c(blockSize - (size_t)offset, length);
		if (read_partial_block(fVolume, block, offset, buffer, copied)
				!= STATUS_OK) {
			return STATUS_INVALID_ARGUMENT;
		}
	}
	while (copied < length) {
		status = FindBlock(pos + copied, block, offset);
		if (status != STATUS_OK) {
			*_length = copied;
			return locating_failure(status);
		}
		size_t size = min_c((size_t)blockSize, length - copied);
		status = size == blockSize
			? read_whole_block(fVolume, block, buffer + copied)
			: read_partial_block(fVolume, block, 0, buffer + copied, size);
		if (status != STATUS_OK) {
			*_length = copied;
			return STATUS_INVALID_ARGUMENT;
		}
		copied += size;
	}
	*_length = copied;
	return STATUS_OK;
}


// One piece lies within one device block.
status_code
Stream::_WritePiece(off_t diskOffset, const uint8* data, size_t size)
{
	uint32 blockSize = fVolume.BlockSize();
	if (size == blockSize) {
		ssize_t written = write_pos(fVolume.Device(), diskOffset, data, size);
		if (written < 0)
			return errno;
		return (size_t)written == size ? STATUS_OK : STATUS_ERROR;
	}

	boot::CachedBlock cachedBlock = fVolume.BlockBuffer();
	status_code status = cachedBlock.Load(diskOffset >> fVolume.BlockShift());
	if (status != STATUS_OK)
		return status;
	memcpy(cachedBlock.Block() + (diskOffset & (blockSize - 1)), data, size);
	return cachedBlock.Flush();
}


// The size a directory entry records is 32 bits wide: a write is cut where
// the stream would outgrow it, and refused when nothing of it fits.
status_code
Stream::WriteAt(off_t pos, const void* _buffer, size_t* _length,
	off_t* diskOffset, uint32* _chainLength)
{
	size_t length = *_length;
	*_length = 0;
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	if (length == 0)
		return STATUS_OK;
	if (pos >= kMaxFileSize)
		return STATUS_FILE_TOO_LARGE;
	if ((uint64)(kMaxFileSize - pos) < length)
		length = kMaxFileSize - pos;

	const uint8* buffer = (const uint8*)_buffer;
	uint32 blockSize = fVolume.BlockSize();
	uint32 chainBefore = 0;
	bool grown = false;
	status_code status = STATUS_OK;
	size_t written = 0;
	while (written < length) {
		uint32 cluster;
		bool added;
		uint32 chainLength;
		status = _FindOrCreateCluster(pos, cluster, added, chainLength);
		if (status != STATUS_OK)
			break;
		if (added && !grown) {
			grown = true;
			chainBefore = chainLength;
		}

		off_t piecePos = fVolume.ClusterToOffset(cluster)
			+ (pos & (fVolume.ClusterSize() - 1));
		if (written == 0 && diskOffset != NULL)
			*diskOffset = piecePos;
		size_t size = min_c(blockSize - (size_t)(piecePos & (blockSize - 1)),
			length - written);
		status = _WritePiece(piecePos, buffer + written, size);
		if (status != STATUS_OK)
			break;

		written += size;
		pos += size;
		fSize = max_c(fSize, pos);
	}

	if (grown) {
		if (status != STATUS_OK) {
			// clusters that were added but got none of the bytes
			uint32 needed = (fSize + fVolume.ClusterSize() - 1)
				>> fVolume.ClusterShift();
			TruncateChain(max_c(needed, chainBefore));
		}
		if (_chainLength != NULL)
			*_chainLength = chainBefore;
	}

	*_length = written;
	return written > 0 ? STATUS_OK : status;
}

}	// namespace FATFS
