#ifndef KELVO_PACKAGEFS_CHUNK_CACHE_H
#define KELVO_PACKAGEFS_CHUNK_CACHE_H

// The heap of a mounted package as its files' data readers see it: reads go
// to the heap reader chunk by chunk, and the chunk read last stays
// decompressed, so that the many small files one chunk holds, or the
// consecutive reads of a large file, decompress each chunk once.

#include <package/kpkg/PackageFileHeapReader.h>

namespace PackageFS {

using BPackageKit::BKPKG::BAbstractBufferedDataReader;
using BPackageKit::BKPKG::BPrivate::PackageFileHeapReader;

class ChunkCache : public BAbstractBufferedDataReader {
public:
	// The heap reader must outlive the cache.
	ChunkCache(PackageFileHeapReader* heapReader);
	virtual ~ChunkCache();

	// As the heap reader's: offsets in the uncompressed heap, a range
	// beyond it gives STATUS_INVALID_ARGUMENT.
	virtual status_code ReadDataToOutput(off_t offset, size_t size,
		BDataIO* output);

private:
	status_code _Load(size_t chunkIndex);

	static const size_t kNoChunk = ~(size_t)0;

	PackageFileHeapReader* fHeapReader;
	void* fCompressedBuffer;
	void* fChunk;
	size_t fChunkIndex;
};

}	// namespace PackageFS

#endif
