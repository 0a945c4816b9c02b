#ifndef KELVO_PACKAGE_KPKG_PACKAGE_FILE_HEAP_READER_H
#define KELVO_PACKAGE_KPKG_PACKAGE_FILE_HEAP_READER_H

// The reader of a package's heap. Stored compressed, the heap is the
// chunks' data back to back followed by a table of (chunks - 1) big-endian
// uint16 values, each the stored size of a chunk minus 1; stored
// uncompressed it is just the data.

#include <package/kpkg/PackageFileHeapAccessorBase.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

class PackageFileHeapReader : public PackageFileHeapAccessorBase {
public:
	PackageFileHeapReader(BErrorOutput* errorOutput, BPositionIO* file,
		off_t heapOffset, off_t compressedHeapSize,
		uint64 uncompressedHeapSize, DecompressionAlgorithmOwner* algorithm);
	virtual ~PackageFileHeapReader();

	// Checks the heap's geometry and loads the chunk offsets; must succeed
	// before any read.
	status_code Init();

	// A reader of the same heap that needs no Init(), or null.
	PackageFileHeapReader* Clone() const;

	virtual status_code ReadAndDecompressChunk(size_t chunkIndex,
		void* compressedBuffer, void* uncompressedBuffer);

private:
	status_code _InitUncompressed(size_t chunkCount);
	status_code _InitCompressed(size_t chunkCount);
	status_code _ReadChunkSizeTable(size_t chunkCount);

	OffsetArray fOffsets;
};

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
