/*
 * Compresses each chunk into a zstd frame of its own, reusing one context owned by the object.
 * Init must succeed before Compress, whose result 0 means no usable frame.
 */
#ifndef MKKPKG_ZSTD_CHUNK_COMPRESSOR_H
#define MKKPKG_ZSTD_CHUNK_COMPRESSOR_H

#include <zstd.h>

#include "chunk_compressor.h"

class ZstdChunkCompressor : public ChunkCompressor {
public:
	ZstdChunkCompressor() = default;
	ZstdChunkCompressor(const ZstdChunkCompressor&) = delete;
	ZstdChunkCompressor& operator=(const ZstdChunkCompressor&) = delete;
	~ZstdChunkCompressor() override;

	bool Init(int level, Error& error);

	size_t Compress(const uint8_t* input, size_t size, uint8_t* output,
		size_t capacity) override;

private:
	ZSTD_CCtx* fContext = nullptr;
	int fLevel = 0;
};

#endif
