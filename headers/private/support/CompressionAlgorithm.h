#ifndef KELVO_SUPPORT_COMPRESSION_ALGORITHM_H
#define KELVO_SUPPORT_COMPRESSION_ALGORITHM_H

// The interface between the package heap and a compression library. The
// loader only decompresses: the compressing operations answer
// STATUS_NOT_SUPPORTED.

#include <support/DataIO.h>

class BCompressionParameters {
public:
	virtual ~BCompressionParameters();
};


class BDecompressionParameters {
public:
	virtual ~BDecompressionParameters();
};


class BCompressionAlgorithm {
public:
	virtual ~BCompressionAlgorithm();

	virtual status_code CreateCompressingInputStream(BDataIO* input,
		const BCompressionParameters* parameters, BDataIO*& _stream);
	virtual status_code CreateCompressingOutputStream(BDataIO* output,
		const BCompressionParameters* parameters, BDataIO*& _stream);

	virtual status_code CompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _compressedSize,
		const BCompressionParameters* parameters);

	// Decompresses one complete compressed block into output and stores the
	// number of bytes it produced.
	virtual status_code DecompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _uncompressedSize,
		const BDecompressionParameters* parameters) = 0;
};

#endif
