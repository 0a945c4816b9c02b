/*
 * Declares the zstd form of the compression interface, again overriding decompression alone. The
 * error helper takes a size_t because zstd returns sizes and errors through that one type.
 */
#ifndef KELVO_SUPPORT_ZSTD_COMPRESSION_ALGORITHM_H
#define KELVO_SUPPORT_ZSTD_COMPRESSION_ALGORITHM_H

// Blocks that are complete zstd frames.

#include <support/CompressionAlgorithm.h>

class BZstdDecompressionParameters : public BDecompressionParameters {
};


class BZstdCompressionAlgorithm : public BCompressionAlgorithm {
public:
	virtual status_code DecompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _uncompressedSize,
		const BDecompressionParameters* parameters);

private:
	static status_code _TranslateZstdError(size_t error);
};

#endif
