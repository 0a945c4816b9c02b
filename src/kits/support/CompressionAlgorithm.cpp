// The algorithm interface: the loader never compresses, so every
// compressing operation is refused here once for all algorithms.

#include <support/CompressionAlgorithm.h>


BCompressionParameters::~BCompressionParameters()
{
}


BDecompressionParameters::~BDecompressionParameters()
{
}


BCompressionAlgorithm::~BCompressionAlgorithm()
{
}


status_code
BCompressionAlgorithm::CreateCompressingInputStream(BDataIO* input,
	const BCompressionParameters* parameters, BDataIO*& _stream)
{
	return STATUS_NOT_SUPPORTED;
}


status_code
BCompressionAlgorithm::CreateCompressingOutputStream(BDataIO* output,
	const BCompressionParameters* parameters, BDataIO*& _stream)
{
	return STATUS_NOT_SUPPORTED;
}


status_code
BCompressionAlgorithm::CompressBuffer(const void* input, size_t inputSize,
	void* output, size_t outputSize, size_t& _compressedSize,
	const BCompressionParameters* parameters)
{
	return STATUS_NOT_SUPPORTED;
}
