/*
 * Declares the zlib form of the compression interface. Only decompression is overridden, so the
 * compressing calls keep the base class's STATUS_NOT_SUPPORTED, and a private helper takes zlib's
 * int results to status codes.
 */
#ifndef KELVO_SUPPORT_ZLIB_COMPRESSION_ALGORITHM_H
#define KELVO_SUPPORT_ZLIB_COMPRESSION_ALGORITHM_H

// Blocks that are complete zlib streams (RFC 1950 header and trailer).

#include <support/CompressionAlgorithm.h>

class BZlibDecompressionParameters : public BDecompressionParameters {
};


class BZlibCompressionAlgorithm : public BCompressionAlgorithm {
public:
	virtual status_code DecompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _uncompressedSize,
		const BDecompressionParameters* parameters);

private:
	static status_code _TranslateZlibError(int error);
};

#endif
