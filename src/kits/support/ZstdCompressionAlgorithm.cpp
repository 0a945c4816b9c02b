// zstd frames, decompressed in one call.

#include <support/ZstdCompressionAlgorithm.h>

#include <zstd.h>
#include <zstd_errors.h>


// Decompresses zstd data into the caller's buffer with one call. ZSTD_decompress returns either a
// byte count or an encoded error in the same size_t, so ZSTD_isError has to be asked before the
// value is used as a size; on failure _uncompressedSize stays untouched.
status_code
BZstdCompressionAlgorithm::DecompressBuffer(const void* input,
	size_t inputSize, void* output, size_t outputSize,
	size_t& _uncompressedSize, const BDecompressionParameters* parameters)
{
	size_t result = ZSTD_decompress(output, outputSize, input, inputSize);
	if (ZSTD_isError(result))
		return _TranslateZstdError(result);

	_uncompressedSize = result;
	return STATUS_OK;
}


status_code
BZstdCompressionAlgorithm::_TranslateZstdError(size_t error)
{
	switch (ZSTD_getErrorCode(error)) {
		case ZSTD_error_no_error:
			return STATUS_OK;
		case ZSTD_error_version_unsupported:
			return STATUS_INVALID_ARGUMENT;
		case ZSTD_error_corruption_detected:
		case ZSTD_error_checksum_wrong:
			return STATUS_BAD_DATA;
		// The decompressed data does not fit in outputSize bytes.
		case ZSTD_error_dstSize_tooSmall:
			return STATUS_VALUE_TOO_LARGE;
		case ZSTD_error_seekableIO:
			return STATUS_INVALID_ARGUMENT;
		default:
			return STATUS_ERROR;
	}
}
