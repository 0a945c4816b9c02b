// zstd frames, one per chunk.

#include "zstd_chunk_compressor.h"


ZstdChunkCompressor::~ZstdChunkCompressor()
{
	ZSTD_freeCCtx(fContext);
}


bool
ZstdChunkCompressor::Init(int level, Error& error)
{
	fContext = ZSTD_createCCtx();
	if (fContext == nullptr)
		return error.Set("zstd", "cannot set up the compressor");
	fLevel = level;
	return true;
}


size_t
ZstdChunkCompressor::Compress(const uint8_t* input, size_t size,
	uint8_t* output, size_t capacity)
{
	// a frame that does not fit in `capacity` is an error: stored raw
	size_t result = ZSTD_compressCCtx(fContext, output, capacity, input, size,
		fLevel);
	return ZSTD_isError(result) ? 0 : result;
}
