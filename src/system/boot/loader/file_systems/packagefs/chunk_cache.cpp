// The one decompressed chunk a mounted package keeps; its buffers are taken
// at the first read and kept while the package is mounted.

#include "chunk_cache.h"

#include <stdlib.h>

namespace PackageFS {

static const size_t kChunkSize = PackageFileHeapReader::kChunkSize;


ChunkCache::ChunkCache(PackageFileHeapReader* heapReader)
	:
	fHeapReader(heapReader),
	fCompressedBuffer(NULL),
	fChunk(NULL),
	fChunkIndex(kNoChunk)
{
}


ChunkCache::~ChunkCache()
{
	free(fCompressedBuffer);
	free(fChunk);
}


status_code
ChunkCache::ReadDataToOutput(off_t offset, size_t size, BDataIO* output)
{
	if (size == 0)
		return STATUS_OK;
	uint64 heapSize = fHeapReader->UncompressedHeapSize();
	if (offset < 0 || size > heapSize || (uint64)offset > heapSize - size)
		return STATUS_INVALID_ARGUMENT;

	size_t chunkIndex = (uint64)offset / kChunkSize;
	size_t position = (uint64)offset % kChunkSize;
	while (size > 0) {
		status_code status = _Load(chunkIndex);
		if (status != STATUS_OK)
			return status;
		size_t bytes = min_c(kChunkSize - position, size);
		status = output->WriteExactly((uint8*)fChunk + position, bytes);
		if (status != STATUS_OK)
			return status;
		size -= bytes;
		chunkIndex++;
		position = 0;
	}
	return STATUS_OK;
}


// A chunk that failed to load leaves no chunk cached.
status_code
ChunkCache::_Load(size_t chunkIndex)
{
	if (chunkIndex == fChunkIndex)
		return STATUS_OK;
	if (fChunk == NULL) {
		fCompressedBuffer = malloc(kChunkSize);
		fChunk = malloc(kChunkSize);
		if (fCompressedBuffer == NULL || fChunk == NULL) {
			free(fCompressedBuffer);
			free(fChunk);
			fCompressedBuffer = NULL;
			fChunk = NULL;
			return STATUS_NO_MEMORY;
		}
	}
	fChunkIndex = kNoChunk;
	status_code status = fHeapReader->ReadAndDecompressChunk(chunkIndex,
		fCompressedBuffer, fChunk);
	if (status == STATUS_OK)
		fChunkIndex = chunkIndex;
	return status;
}

}	// namespace PackageFS
