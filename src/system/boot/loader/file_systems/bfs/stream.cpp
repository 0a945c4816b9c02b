// Reading an inode's contents and its symbolic-link text.

#include "stream.h"

#include <unistd.h>

#include "bounded_text.h"
#include "volume.h"

namespace BFS {


Stream::Stream(Volume& volume, block_run run)
	:
	fVolume(&volume)
{
	_ReadInode(volume.ToBlock(run));
}


Stream::Stream(Volume& volume, int64 block)
	:
	fVolume(&volume)
{
	_ReadInode(block);
}


// The whole inode block goes through the cache: its name is read from the
// same block, and a node looked up again finds it there.
void
Stream::_ReadInode(int64 block)
{
	bfs_inode* inode = this;
	boot::CachedBlock cached = fVolume->BlockBuffer();
	const uint8* data = cached.SetTo(block);
	// A constructor cannot report the failed read. The zeroed inode lacks the in-use flag, so
	// InitCheck answers STATUS_BAD_DATA.
	if (data == NULL)
		memset(inode, 0, sizeof(bfs_inode));
	else
		memcpy(inode, data, sizeof(bfs_inode));
}


status_code
Stream::InitCheck() const
{
	return bfs_inode::InitCheck(fVolume);
}


int64
Stream::BlockNumber() const
{
	return fVolume->ToBlock(inode_num);
}


status_code
Stream::ReadAt(off_t pos, uint8* buffer, size_t* _length) const
{
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	if (pos >= data.size) {
		*_length = 0;
		return STATUS_OK;
	}
	size_t length = *_length;
	// Clips the request at the end of the contents: 4096 bytes asked for at 4000 of 5000 become
	// 1000.
	if (length > (uint64)(data.size - pos))
		length = data.size - pos;

	size_t bytesRead = 0;
	status_code status = _Read(pos, buffer, length, bytesRead);
	*_length = bytesRead;
	// Every failure turns into one code, but the length still tells how many bytes arrived before
	// it.
	return status == STATUS_OK ? STATUS_OK : STATUS_INVALID_ARGUMENT;
}


status_code
Stream::_FindExtent(off_t pos, Extent& extent) const
{
	block_run run;
	off_t offset;
	status_code status = FindBlockRun(pos, run, offset);
	if (status != STATUS_OK)
		return status;
	// With blocks of 1024, a run of 8 starting at 8192 and pos 11300, 3 blocks are skipped and 5
	// remain.
	int64 skipped = (pos - offset) >> fVolume->BlockShift();
	extent.block = fVolume->ToBlock(run) + skipped;
	extent.blocks = run.length - skipped;
	return STATUS_OK;
}


// Whole blocks go from the device straight into the caller's buffer; only a
// partial first or last block passes through a one-block window.
status_code
Stream::_Read(off_t pos, uint8* buffer, size_t length, size_t& bytesRead) const
{
	uint32 blockSize = fVolume->BlockSize();
	uint32 blockShift = fVolume->BlockShift();
	Extent extent;
	status_code status = _FindExtent(pos, extent);
	if (status != STATUS_OK)
		return status;

	boot::CachedBlock cached = fVolume->BlockBuffer();
	if (pos % blockSize != 0) {
		const uint8* block = cached.SetTo(extent.block);
		if (block == NULL)
			return STATUS_IO_ERROR;
		size_t inBlock = pos % blockSize;
		// At pos 3000 with blocks of 2048, the offset in the block is 952 and at most 1096 bytes
		// are taken.
		bytesRead = min_c((size_t)blockSize - inBlock, length);
		memcpy(buffer, block + inBlock, bytesRead);
		pos += bytesRead;
		if (bytesRead == length)
			return STATUS_OK;
		// The partial block may have been the last of its run.
		status = _FindExtent(pos, extent);
		if (status != STATUS_OK)
			return status;
	}

	// On each pass pos lies on a block boundary and extent describes the blocks from there on.
	while (true) {
		size_t remaining = length - bytesRead;
		bool cut = false;
		if (remaining < (uint64)extent.blocks << blockShift) {
			if (remaining < blockSize) {
				const uint8* block = cached.SetTo(extent.block);
				if (block == NULL)
					return STATUS_IO_ERROR;
				memcpy(buffer + bytesRead, block, remaining);
				bytesRead += remaining;
				return STATUS_OK;
			}
			// For 5000 remaining bytes and blocks of 2048, this pass reads 2 blocks directly and
			// leaves 904 bytes for the window.
			extent.blocks = remaining >> blockShift;
			cut = true;
		}

		size_t bytes = (size_t)extent.blocks << blockShift;
		// A short read counts as a failure too.
		if (read_pos(fVolume->Device(), fVolume->ToOffset(extent.block),
				buffer + bytesRead, bytes) != (ssize_t)bytes) {
			return STATUS_IO_ERROR;
		}
		bytesRead += bytes;
		pos += bytes;
		if (bytesRead == length)
			return STATUS_OK;

		if (cut) {
			// the tail lies in the block after the part just read
			extent.block += extent.blocks;
			// Less than a block remains after a cut, so the next pass finishes through the window
			// without another extent lookup.
			extent.blocks = 1;
		} else {
			status = _FindExtent(pos, extent);
			if (status != STATUS_OK)
				return status;
		}
	}
}


status_code
Stream::ReadLink(char* buffer, size_t bufferSize) const
{
	if (bufferSize == 0)
		return STATUS_INVALID_ARGUMENT;

	if ((flags & kInodeLongSymlink) != 0) {
		// The byte held back is for the terminator, which stays in bounds even after a failed read
		// because ReadAt never raises the length.
		size_t length = bufferSize - 1;
		status_code status = ReadAt(0, (uint8*)buffer, &length);
		buffer[length] = '\0';
		return status;
	}

	copy_bounded_text(buffer, bufferSize, (const char*)&data, sizeof(data));
	return STATUS_OK;
}


off_t
Stream::LinkLength() const
{
	if ((flags & kInodeLongSymlink) != 0)
		return data.size;
	// The text may fill the whole field without a terminator, hence the bound.
	return strnlen((const char*)&data, sizeof(data));
}

}	// namespace BFS
