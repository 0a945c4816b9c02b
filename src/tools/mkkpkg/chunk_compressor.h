#ifndef MKKPKG_CHUNK_COMPRESSOR_H
#define MKKPKG_CHUNK_COMPRESSOR_H

// Compresses one heap chunk at a time into a complete, independent block
// of the heap's algorithm: a zlib stream or a zstd frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "error.h"
#include "package_format.h"

class ChunkCompressor {
public:
	virtual ~ChunkCompressor() = default;

	// Compresses `size` bytes into `output`, which holds `capacity` bytes.
	// Returns the compressed size, or 0 when the result would not fit in
	// `capacity`: the chunk does not shrink enough and is stored raw.
	virtual size_t Compress(const uint8_t* input, size_t size,
		uint8_t* output, size_t capacity) = 0;
};

struct CompressionChoice {
	kpkg::Compression fAlgorithm = kpkg::kCompressionZstd;
	bool fHasLevel = false;
	int fLevel = 0;
};

// Checks the level against the algorithm's range.
bool compression_check_level(const CompressionChoice& choice, Error& error);

// For zlib and zstd; null with `error` set when it cannot be set up.
std::unique_ptr<ChunkCompressor> chunk_compressor_create(
	const CompressionChoice& choice, Error& error);

#endif
