// zlib streams (header and trailer included), one per chunk.

#include "zlib_chunk_compressor.h"

#include <zlib.h>


ZlibChunkCompressor::~ZlibChunkCompressor()
{
	if (fInitialized)
		deflateEnd(&fStream);
}


bool
ZlibChunkCompressor::Init(int level, Error& error)
{
	fStream = z_stream();
	if (deflateInit(&fStream, level) != Z_OK)
		return error.Set("zlib", "cannot set up the compressor");
	fInitialized = true;
	return true;
}


size_t
ZlibChunkCompressor::Compress(const uint8_t* input, size_t size,
	uint8_t* output, size_t capacity)
{
	if (deflateReset(&fStream) != Z_OK)
		return 0;
	fStream.next_in = const_cast<Bytef*>(input);
	fStream.avail_in = uInt(size);
	fStream.next_out = output;
	fStream.avail_out = uInt(capacity);
	// anything but the end of the stream means it did not fit
	if (deflate(&fStream, Z_FINISH) != Z_STREAM_END)
		return 0;
	return capacity - fStream.avail_out;
}
