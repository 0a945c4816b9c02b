// zlib blocks, decompressed in one call.

#include <support/ZlibCompressionAlgorithm.h>

#include <errno.h>
#include <zlib.h>


// Decompresses a whole zlib stream into the caller's buffer with one uncompress call and maps a
// zlib failure to a status code. _uncompressedSize is written only on success.
status_code
BZlibCompressionAlgorithm::DecompressBuffer(const void* input,
	size_t inputSize, void* output, size_t outputSize,
	size_t& _uncompressedSize, const BDecompressionParameters* parameters)
{
	// Goes in as the capacity of output and comes back as the number of bytes produced.
	uLongf bytesProduced = outputSize;
	int result = uncompress((Bytef*)output, &bytesProduced,
		(const Bytef*)input, inputSize);
	if (result != Z_OK)
		return _TranslateZlibError(result);

	_uncompressedSize = bytesProduced;
	return STATUS_OK;
}


status_code
BZlibCompressionAlgorithm::_TranslateZlibError(int error)
{
	switch (error) {
		case Z_OK:
			return STATUS_OK;
		case Z_ERRNO:
			return errno;
		case Z_STREAM_ERROR:
			return STATUS_INVALID_ARGUMENT;
		case Z_DATA_ERROR:
			return STATUS_BAD_DATA;
		case Z_MEM_ERROR:
			return STATUS_NO_MEMORY;
		// The output buffer was too small for the decompressed data.
		case Z_BUF_ERROR:
			return STATUS_VALUE_TOO_LARGE;
		case Z_VERSION_ERROR:
			return STATUS_INVALID_ARGUMENT;
		default:
			return STATUS_ERROR;
	}
}
