// Unpacking the gzip member that holds the archive: the partition is read
// in pieces, and their deflate data is inflated into the archive region.

#include "tarfs.h"

#include <stdlib.h>
#include <zlib.h>

#include <boot/platform.h>

#include "gzip_header.h"

namespace TarFS {

static const size_t kInputPieceSize = 2048;
static const uint8 kRegionProtection = 3;	// read + write
// a window of 2^15 bytes, and no zlib header or trailer around the data
static const int kRawDeflateWindowBits = -MAX_WBITS;


// Called with the first piece: finds its deflate data and makes the
// decompressor ready to write into the region.
static status_code
start_inflation(z_stream* stream, const uint8* piece, size_t size,
	void** _region, size_t* _headerSize)
{
	if (!skip_gzip_header(piece, size, _headerSize))
		return STATUS_BAD_DATA;

	// an attempt at another offset may have got the region already
	if (*_region == NULL) {
		void* region = NULL;
		if (platform_allocate_region(&region, kMaxArchiveSize,
				kRegionProtection, false) != STATUS_OK) {
			return STATUS_NO_MEMORY;
		}
		*_region = region;
	}

	if (inflateInit2(stream, kRawDeflateWindowBits) != Z_OK)
		return STATUS_ERROR;
	stream->next_out = (Bytef*)*_region;
	stream->avail_out = kMaxArchiveSize;
	return STATUS_OK;
}


// Inflates until the piece is used up, the stream ends or the decompressor
// can go no further (a full region among others). Input is never dropped
// while it can still be used.
static int
inflate_piece(z_stream* stream, const uint8* data, size_t size)
{
	stream->next_in = (Bytef*)data;
	stream->avail_in = size;
	int result;
	do {
		result = inflate(stream, Z_SYNC_FLUSH);
	} while (result == Z_OK && stream->avail_in > 0);

	if (stream->avail_in > 0 && result != Z_STREAM_END) {
		dprintf("tarfs: didn't read whole block: %s\n",
			stream->msg != NULL ? stream->msg : zError(result));
	}
	return result;
}


status_code
Volume::_Inflate(boot::Partition* partition, void* cookie, off_t offset,
	void** _region, size_t* _size)
{
	uint8* piece = (uint8*)malloc(kInputPieceSize);
	if (piece == NULL)
		return STATUS_NO_MEMORY;

	z_stream stream = {};
	bool started = false;
	status_code status = STATUS_BAD_DATA;
	int result = Z_OK;
	while (result == Z_OK) {
		ssize_t bytesRead = partition->ReadAt(cookie, offset, piece,
			kInputPieceSize);
		if (bytesRead <= 0)
			break;
		offset += bytesRead;

		const uint8* data = piece;
		size_t size = bytesRead;
		if (!started) {
			size_t headerSize;
			status = start_inflation(&stream, piece, size, _region,
				&headerSize);
			if (status != STATUS_OK)
				break;
			started = true;
			data += headerSize;
			size -= headerSize;
		}
		result = inflate_piece(&stream, data, size);
	}
	free(piece);

	if (!started)
		return status;
	// the gzip trailer is not checked
	size_t size = stream.total_out;
	inflateEnd(&stream);
	if (result != Z_STREAM_END)
		return STATUS_BAD_DATA;
	*_size = size;
	return STATUS_OK;
}

}	// namespace TarFS
