// The heap reader: the geometry checks, the chunk-size table turned into
// chunk offsets, and where each chunk lies.

#include <package/kpkg/PackageFileHeapReader.h>

#include <new>
#include <stdlib.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

// entries of the chunk-size table read at once: one work buffer full
static const size_t kChunkSizeTableBatch
	= PackageFileHeapAccessorBase::kChunkSize / sizeof(uint16);


PackageFileHeapReader::PackageFileHeapReader(BErrorOutput* errorOutput,
	BPositionIO* file, off_t heapOffset, off_t compressedHeapSize,
	uint64 uncompressedHeapSize, DecompressionAlgorithmOwner* algorithm)
	:
	PackageFileHeapAccessorBase(errorOutput, file, heapOffset,
		compressedHeapSize, uncompressedHeapSize, algorithm)
{
}


PackageFileHeapReader::~PackageFileHeapReader()
{
}


// Has to succeed before chunks are read, because it fills fOffsets. It is meant to run once: for a
// compressed heap it takes the table's size off fCompressedHeapSize.
status_code
PackageFileHeapReader::Init()
{
	// Handled first because the code below computes chunkCount - 1, which would wrap for a heap
	// without chunks.
	if (fUncompressedHeapSize == 0) {
		if (fCompressedHeapSize != 0) {
			fErrorOutput->PrintError(
				"Invalid total compressed heap size (!= 0, empty heap)\n");
			return STATUS_BAD_DATA;
		}
		return STATUS_OK;
	}

	size_t chunkCount = ChunkCount();
	if (fDecompressionAlgorithm == NULL)
		return _InitUncompressed(chunkCount);
	return _InitCompressed(chunkCount);
}


PackageFileHeapReader*
PackageFileHeapReader::Clone() const
{
	PackageFileHeapReader* clone = new(std::nothrow) PackageFileHeapReader(
		fErrorOutput, fFile, fHeapOffset, fCompressedHeapSize,
		fUncompressedHeapSize, fDecompressionAlgorithm);
	if (clone == NULL)
		return NULL;
	// The clone gets the finished offsets instead of an Init() call. Its fCompressedHeapSize
	// already excludes the chunk-size table, and Init() would subtract that a second time.
	if (!clone->fOffsets.Init(ChunkCount(), fOffsets)) {
		delete clone;
		return NULL;
	}
	return clone;
}


status_code
PackageFileHeapReader::ReadAndDecompressChunk(size_t chunkIndex,
	void* compressedBuffer, void* uncompressedBuffer)
{
	size_t chunkCount = ChunkCount();
	if (chunkIndex >= chunkCount)
		return STATUS_INVALID_ARGUMENT;

	uint64 offset = fOffsets[chunkIndex];
	size_t storedSize;
	size_t uncompressedSize;
	// No offset follows the last chunk, so its stored size runs to the end of the chunk data and
	// its uncompressed size is whatever the full chunks before it leave over.
	if (chunkIndex + 1 == chunkCount) {
		storedSize = fCompressedHeapSize - offset;
		uncompressedSize = fUncompressedHeapSize
			- (uint64)chunkIndex * kChunkSize;
	} else {
		storedSize = fOffsets[chunkIndex + 1] - offset;
		uncompressedSize = kChunkSize;
	}
	return ReadAndDecompressChunkData(offset, storedSize, uncompressedSize,
		compressedBuffer, uncompressedBuffer);
}


status_code
PackageFileHeapReader::_InitUncompressed(size_t chunkCount)
{
	if ((uint64)fCompressedHeapSize != fUncompressedHeapSize) {
		fErrorOutput->PrintError("Compressed and uncompressed heap sizes "
			"(%lu vs. %lu) don't match for uncompressed heap.\n",
			(uint64)fCompressedHeapSize, fUncompressedHeapSize);
		return STATUS_BAD_DATA;
	}
	if (!fOffsets.InitUncompressedChunksOffsets(chunkCount))
		return STATUS_NO_MEMORY;
	return STATUS_OK;
}


status_code
PackageFileHeapReader::_InitCompressed(size_t chunkCount)
{
	// The table has one 16-bit entry for each chunk but the last, whose size follows from the
	// total. Five chunks make a table of 8 bytes, a single chunk makes none.
	uint64 tableSize = (uint64)(chunkCount - 1) * sizeof(uint16);
	// Equality is refused as well, since it would leave no byte for the chunks themselves.
	if (tableSize >= (uint64)fCompressedHeapSize) {
		fErrorOutput->PrintError(
			"Invalid total compressed heap size (%lu, uncompressed %lu)\n",
			(uint64)fCompressedHeapSize, fUncompressedHeapSize);
		return STATUS_BAD_DATA;
	}
	// from here on the stored size covers the chunks' data only
	fCompressedHeapSize -= tableSize;

	status_code status = _ReadChunkSizeTable(chunkCount);
	if (status != STATUS_OK)
		return status;

	uint64 storedSize = fCompressedHeapSize;
	uint64 lastChunkOffset = fOffsets[chunkCount - 1];
	uint64 lastChunkSize = fUncompressedHeapSize
		- (uint64)(chunkCount - 1) * kChunkSize;
	// The last chunk needs at least one stored byte and may not be stored larger than a work
	// buffer or than its uncompressed size. With 1000 stored bytes and a last offset of 900 it
	// takes 100 bytes, which is refused if only 80 uncompressed bytes remain. The first test also
	// keeps the subtractions from wrapping.
	if (lastChunkOffset >= storedSize
		|| storedSize - lastChunkOffset > kChunkSize
		|| storedSize - lastChunkOffset > lastChunkSize) {
		fErrorOutput->PrintError("Invalid total compressed heap size (%lu, "
			"uncompressed: %lu, last chunk offset: %lu)\n", storedSize,
			fUncompressedHeapSize, lastChunkOffset);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


status_code
PackageFileHeapReader::_ReadChunkSizeTable(size_t chunkCount)
{
	size_t entryCount = chunkCount - 1;
	if (entryCount == 0)
		return STATUS_OK;

	uint16* buffer = (uint16*)malloc(kChunkSize);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;

	status_code status = STATUS_OK;
	for (size_t base = 0; base < entryCount; base += kChunkSizeTableBatch) {
		size_t batch = min_c(kChunkSizeTableBatch, entryCount - base);
		// The table lies right behind the chunk data, so the reduced fCompressedHeapSize is its
		// offset.
		status = ReadFileData(fCompressedHeapSize + base * sizeof(uint16),
			buffer, batch * sizeof(uint16));
		if (status != STATUS_OK)
			break;
		// The entries are passed on as read from the file, with base as the index of the batch's
		// first one.
		if (!fOffsets.InitChunksOffsets(chunkCount, base, buffer, batch)) {
			status = STATUS_NO_MEMORY;
			break;
		}
	}

	free(buffer);
	return status;
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
