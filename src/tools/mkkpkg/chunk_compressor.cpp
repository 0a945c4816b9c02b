// Choosing the heap's compressor and its level.

#include "chunk_compressor.h"

#include <zstd.h>

#include "zlib_chunk_compressor.h"
#include "zstd_chunk_compressor.h"

// Levels used without --level: each library's usual balance of speed and
// size.
static const int kZlibDefaultLevel = 6;
static const int kZstdDefaultLevel = 3;
static const int kZlibMaximumLevel = 9;


// Checks only a level that was given explicitly; without one, chunk_compressor_create uses the
// algorithm's default.
bool
compression_check_level(const CompressionChoice& choice, Error& error)
{
	if (!choice.fHasLevel)
		return true;
	std::string subject = "--level " + std::to_string(choice.fLevel);
	switch (choice.fAlgorithm) {
		case kpkg::kCompressionNone:
			return error.Set(subject, "--compression none takes no level");
		case kpkg::kCompressionZlib:
			if (choice.fLevel < 0 || choice.fLevel > kZlibMaximumLevel)
				return error.Set(subject, "zlib levels are 0 to 9");
			return true;
		case kpkg::kCompressionZstd:
			// The upper limit is asked of the zstd library, as it depends on the library in use.
			// Level 0, which zstd takes as its default, and its negative levels are refused.
			if (choice.fLevel < 1 || choice.fLevel > ZSTD_maxCLevel()) {
				return error.Set(subject, "zstd levels are 1 to "
					+ std::to_string(ZSTD_maxCLevel()));
			}
			return true;
	}
	return true;
}


// Creates a compressor of the given class and initializes it with the chosen or default level. If
// Init fails, the object is destroyed and the caller gets null, with the reason in `error`.
template<typename Compressor>
static std::unique_ptr<ChunkCompressor>
make_compressor(const CompressionChoice& choice, int defaultLevel,
	Error& error)
{
	auto compressor = std::make_unique<Compressor>();
	if (!compressor->Init(choice.fHasLevel ? choice.fLevel : defaultLevel,
			error))
		return nullptr;
	return compressor;
}


std::unique_ptr<ChunkCompressor>
chunk_compressor_create(const CompressionChoice& choice, Error& error)
{
	switch (choice.fAlgorithm) {
		case kpkg::kCompressionZlib:
			return make_compressor<ZlibChunkCompressor>(choice,
				kZlibDefaultLevel, error);
		case kpkg::kCompressionZstd:
			return make_compressor<ZstdChunkCompressor>(choice,
				kZstdDefaultLevel, error);
		// An uncompressed heap needs no compressor, so callers must handle that choice before
		// calling; here it is an error, not a null result with a meaning of its own.
		default:
			error.Set("--compression",
				"no compressor for an uncompressed heap");
			return nullptr;
	}
}
