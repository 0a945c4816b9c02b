/*
 * Compresses each chunk into a zlib stream of its own, resetting one z_stream between chunks. Init
 * must succeed before Compress, whose result 0 means failure or too little room.
 */
#ifndef MKKPKG_ZLIB_CHUNK_COMPRESSOR_H
#define MKKPKG_ZLIB_CHUNK_COMPRESSOR_H

#include <zlib.h>

#include "chunk_compressor.h"

class ZlibChunkCompressor : public ChunkCompressor {
public:
	ZlibChunkCompressor() = default;
	ZlibChunkCompressor(const ZlibChunkCompressor&) = delete;
	ZlibChunkCompressor& operator=(const ZlibChunkCompressor&) = delete;
	~ZlibChunkCompressor() override;

	bool Init(int level, Error& error);

	size_t Compress(const uint8_t* input, size_t size, uint8_t* output,
		size_t capacity) override;

private:
	z_stream fStream;
	bool fInitialized = false;
};

#endif
