// Reading and writing the bytes of a stream. Reads take whole runs of
// contiguous clusters in one device read and writes whole device blocks,
// straight between the device and the caller's buffer; only partial blocks
// pass through a one-block buffer.

#include "stream.h"

#include <string.h>
#include <unistd.h>

#include "fat_structures.h"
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


// Bytes that lie contiguous on the device: the whole blocks among them in
// one device read straight into the caller's buffer, a partial first or
// last block through a block buffer.
static status_code
read_run(Volume& volume, off_t diskOffset, uint8* buffer, size_t size)
{
	uint32 blockSize = volume.BlockSize();
	off_t block = diskOffset >> volume.BlockShift();
	size_t offset = diskOffset & (blockSize - 1);
	if (offset != 0 || size < blockSize) {
		size_t piece = min_c(blockSize - offset, size);
		if (read_partial_block(volume, block, offset, buffer, piece)
				!= STATUS_OK) {
			return STATUS_IO_ERROR;
		}
		buffer += piece;
		size -= piece;
		block++;
	}
	size_t whole = size & ~(size_t)(blockSize - 1);
	if (whole > 0) {
		ssize_t bytesRead = read_pos(volume.Device(),
			block << volume.BlockShift(), buffer, whole);
		if (bytesRead != (ssize_t)whole)
			return STATUS_IO_ERROR;
		buffer += whole;
		size -= whole;
		block += whole >> volume.BlockShift();
	}
	if (size > 0)
		return read_partial_block(volume, block, 0, buffer, size);
	return STATUS_OK;
}


// A chain found damaged says so; any other block that cannot be located is
// an invalid position.
static status_code
locating_failure(status_code status)
{
	return status == STATUS_BAD_DATA ? status : STATUS_INVALID_ARGUMENT;
}


// The run of clusters that follow one another on the device from the one
// of index, up to the one of lastIndex; *next receives the cluster after
// the run when the run ends before lastIndex. The map's runs are taken
// whole, without reading the FAT; between them the map is not searched
// again for every cluster. The chain is checked, so the walk stays within
// the stream's clusters and never meets a loop.
uint32
Stream::_RunLength(int64 index, uint32 cluster, int64 lastIndex,
	uint32& _next)
{
	int64 end = min_c(lastIndex + 1, (int64)fClusterCount);
	uint32 count = 1;
	_next = kFreeCluster;
	int64 unmappedEnd = 0;
	while (index + count < end) {
		int64 at = index + count;
		const ClusterRun* run = at < unmappedEnd ? NULL
			: _CachedRun(at, &unmappedEnd);
		uint32 next = run != NULL ? run->ClusterAt(at)
			: fVolume.NextCluster(cluster + count - 1);
		if (next != cluster + count) {
			_next = next;
			break;
		}
		count += run != NULL ? min_c(run->index + run->count, end) - at : 1;
	}
	return count;
}


// The clusters are walked forward from the first one found, one run of
// contiguous clusters at a time; each run read is kept in the map, so that
// the next sequential read resumes from it.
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

	*_length = 0;
	uint32 cluster;
	status_code status = _FindCluster(pos, cluster);
	if (status != STATUS_OK)
		return locating_failure(status);
	if (diskOffset != NULL) {
		*diskOffset = fVolume.ClusterToOffset(cluster)
			+ (pos & (fVolume.ClusterSize() - 1));
	}

	uint8* buffer = (uint8*)_buffer;
	int64 index = pos >> fVolume.ClusterShift();
	int64 lastIndex = (pos + (off_t)length - 1) >> fVolume.ClusterShift();
	size_t copied = 0;
	while (copied < length) {
		if (!fVolume.IsValidCluster(cluster)) {
			*_length = copied;
			return STATUS_INVALID_ARGUMENT;
		}
		uint32 next;
		uint32 count = _RunLength(index, cluster, lastIndex, next);
		off_t runPos = pos + copied;
		off_t runEnd = (off_t)(index + count) << fVolume.ClusterShift();
		size_t size = min_c((size_t)(runEnd - runPos), length - copied);
		status = read_run(fVolume, fVolume.ClusterToOffset(cluster)
			+ (runPos & (fVolume.ClusterSize() - 1)), buffer + copied, size);
		if (status != STATUS_OK) {
			*_length = copied;
			return STATUS_INVALID_ARGUMENT;
		}
		copied += size;
		_Cache(index, cluster, count);
		index += count;
		cluster = next;
	}
	*_length = copied;
	return STATUS_OK;
}


// One piece lies within one device block.
status_code
Stream::_WritePiece(off_t diskOffset, const uint8* data, size_t size)
{
	uint32 blockSize = fVolume.BlockSize();
	if (size == blockSize)
		return fVolume.WriteBlocks(diskOffset, data, size);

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

	uint32 needed = (fSize + fVolume.ClusterSize() - 1)
		>> fVolume.ClusterShift();
	if (grown) {
		// clusters that were added but got none of the bytes
		if (status != STATUS_OK)
			TruncateChain(max_c(needed, chainBefore));
		if (_chainLength != NULL)
			*_chainLength = chainBefore;
	}
	// the bytes written can be read back through this stream
	if (!fDirectory)
		fClusterCount = max_c(fClusterCount, needed);

	*_length = written;
	return written > 0 ? STATUS_OK : status;
}

}	// namespace FATFS
