#ifndef KELVO_PACKAGE_KPKG_PACKAGE_FILE_HEAP_ACCESSOR_BASE_H
#define KELVO_PACKAGE_KPKG_PACKAGE_FILE_HEAP_ACCESSOR_BASE_H

// The heap of a package file: stored in independent chunks of
// kChunkSize uncompressed bytes (the last one holds the rest), read with
// random access to its uncompressed bytes. Chunks whose stored size equals
// their uncompressed size are stored as they are; the others are
// compressed with the heap's algorithm.

#include <package/kpkg/BufferedDataReader.h>
#include <package/kpkg/ErrorOutput.h>
#include <support/CompressionAlgorithmOwner.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

class PackageFileHeapAccessorBase : public BAbstractBufferedDataReader {
public:
	static const size_t kChunkSize = 65536;

	// The offset of every chunk from the heap's start, in 32-bit words
	// while they fit: word 0 holds the index k of the first chunk whose
	// offset needs 64 bits (0: none); chunk i below k (every chunk when k
	// is 0) is at word i, chunk i from k on at words 2i - k (low half) and
	// 2i - k + 1. Chunk 0 is at offset 0 and not stored.
	class OffsetArray {
	public:
		OffsetArray();
		~OffsetArray();

		// Chunk i at i * kChunkSize.
		bool InitUncompressedChunksOffsets(size_t totalChunkCount);
		// Extends the offsets from chunk baseIndex + 1 on by the stored
		// sizes in the chunk-size table entries (size - 1, in file order)
		// of chunks baseIndex to baseIndex + chunkCount - 1; batches come
		// in order, the first with baseIndex 0.
		bool InitChunksOffsets(size_t totalChunkCount, size_t baseIndex,
			const uint16* chunkSizes, size_t chunkCount);
		bool Init(size_t totalChunkCount, const OffsetArray& other);

		uint64 operator[](size_t index) const;

	private:
		static uint32* _AllocateOffsetArray(size_t totalChunkCount,
			size_t offset32BitChunkCount);
		bool _SetOffset(size_t totalChunkCount, size_t index, uint64 offset);

		uint32* fOffsets;
		size_t fWordCount;
	};

	// A null algorithm means an uncompressed heap; the accessor holds a
	// reference on it.
	PackageFileHeapAccessorBase(BErrorOutput* errorOutput, BPositionIO* file,
		off_t heapOffset, off_t compressedHeapSize,
		uint64 uncompressedHeapSize, DecompressionAlgorithmOwner* algorithm);
	virtual ~PackageFileHeapAccessorBase();

	off_t HeapOffset() const { return fHeapOffset; }
	off_t CompressedHeapSize() const { return fCompressedHeapSize; }
	uint64 UncompressedHeapSize() const { return fUncompressedHeapSize; }
	size_t ChunkCount() const;
	BErrorOutput* ErrorOutput() const { return fErrorOutput; }
	BPositionIO* File() const { return fFile; }

	void SetErrorOutput(BErrorOutput* errorOutput)
		{ fErrorOutput = errorOutput; }
	void SetFile(BPositionIO* file) { fFile = file; }

	virtual status_code ReadDataToOutput(off_t offset, size_t size,
		BDataIO* output);

	// Reads chunk chunkIndex into uncompressedBuffer, by way of
	// compressedBuffer when it is compressed; both hold kChunkSize bytes.
	virtual status_code ReadAndDecompressChunk(size_t chunkIndex,
		void* compressedBuffer, void* uncompressedBuffer) = 0;

protected:
	// offset relative to the heap's start
	status_code ReadFileData(uint64 offset, void* buffer, size_t size);
	status_code ReadAndDecompressChunkData(uint64 offset, size_t storedSize,
		size_t uncompressedSize, void* compressedBuffer,
		void* uncompressedBuffer);
	status_code DecompressChunkData(void* compressed, size_t compressedSize,
		void* uncompressed, size_t uncompressedSize);

	BErrorOutput* fErrorOutput;
	BPositionIO* fFile;
	off_t fHeapOffset;
	off_t fCompressedHeapSize;
	uint64 fUncompressedHeapSize;
	DecompressionAlgorithmOwner* fDecompressionAlgorithm;
};

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
