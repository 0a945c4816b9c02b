// Reads of the uncompressed heap, chunk by chunk through two work buffers
// taken for the read.

#include <package/kpkg/PackageFileHeapAccessorBase.h>

#include <stdlib.h>
#include <string.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {


// Takes its own reference to the algorithm, released by the destructor, while the error output and
// the file are borrowed. A null algorithm stands for a heap stored without compression.
PackageFileHeapAccessorBase::PackageFileHeapAccessorBase(
	BErrorOutput* errorOutput, BPositionIO* file, off_t heapOffset,
	off_t compressedHeapSize, uint64 uncompressedHeapSize,
	DecompressionAlgorithmOwner* algorithm)
	:
	fErrorOutput(errorOutput),
	fFile(file),
	fHeapOffset(heapOffset),
	fCompressedHeapSize(compressedHeapSize),
	fUncompressedHeapSize(uncompressedHeapSize),
	fDecompressionAlgorithm(algorithm)
{
	if (fDecompressionAlgorithm != NULL)
		fDecompressionAlgorithm->AcquireReference();
}


PackageFileHeapAccessorBase::~PackageFileHeapAccessorBase()
{
	if (fDecompressionAlgorithm != NULL)
		fDecompressionAlgorithm->ReleaseReference();
}


size_t
PackageFileHeapAccessorBase::ChunkCount() const
{
	// Rounds up: a heap one byte longer than two chunks has 3 chunks, an empty one has 0.
	return fUncompressedHeapSize / kChunkSize
		+ (fUncompressedHeapSize % kChunkSize != 0 ? 1 : 0);
}


status_code
PackageFileHeapAccessorBase::ReadDataToOutput(off_t offset, size_t size,
	BDataIO* output)
{
	if (size == 0)
		return STATUS_OK;
	// The size is checked first so that the subtraction cannot wrap. In a heap of 100 bytes,
	// offset 90 with size 20 is refused, since 90 > 80.
	if (offset < 0 || size > fUncompressedHeapSize
		|| (uint64)offset > fUncompressedHeapSize - size) {
		return STATUS_INVALID_ARGUMENT;
	}

	void* compressedBuffer = malloc(kChunkSize);
	void* uncompressedBuffer = malloc(kChunkSize);
	status_code status = STATUS_OK;
	// If only one allocation failed, the loop is skipped and both pointers still reach free(),
	// which accepts null.
	if (compressedBuffer == NULL || uncompressedBuffer == NULL)
		status = STATUS_NO_MEMORY;

	// An offset of kChunkSize + 10 starts at position 10 of chunk 1.
	size_t chunkIndex = (uint64)offset / kChunkSize;
	size_t position = (uint64)offset % kChunkSize;
	size_t remaining = size;
	while (status == STATUS_OK && remaining > 0) {
		status = ReadAndDecompressChunk(chunkIndex, compressedBuffer,
			uncompressedBuffer);
		if (status != STATUS_OK)
			break;
		// The first chunk may be entered in the middle and the last one left early; chunks between
		// them are written whole.
		size_t bytes = min_c(kChunkSize - position, remaining);
		status = output->WriteExactly((uint8*)uncompressedBuffer + position,
			bytes);
		remaining -= bytes;
		chunkIndex++;
		position = 0;
	}

	free(compressedBuffer);
	free(uncompressedBuffer);
	return status;
}


status_code
PackageFileHeapAccessorBase::ReadFileData(uint64 offset, void* buffer,
	size_t size)
{
	status_code status = fFile->ReadAtExactly(fHeapOffset + offset, buffer,
		size);
	if (status != STATUS_OK) {
		fErrorOutput->PrintError(
			"ReadFileData(%lu, %p, %zu) failed to read data: %s\n", offset,
			buffer, size, strerror(status));
	}
	return status;
}


status_code
PackageFileHeapAccessorBase::ReadAndDecompressChunkData(uint64 offset,
	size_t storedSize, size_t uncompressedSize, void* compressedBuffer,
	void* uncompressedBuffer)
{
	// Equal sizes mark a chunk that is stored as it is, which is read straight into the target
	// buffer. DecompressChunkData() dereferences the algorithm, so a heap without one depends on
	// this branch.
	if (storedSize == uncompressedSize)
		return ReadFileData(offset, uncompressedBuffer, storedSize);

	status_code status = ReadFileData(offset, compressedBuffer, storedSize);
	if (status != STATUS_OK)
		return status;
	return DecompressChunkData(compressedBuffer, storedSize,
		uncompressedBuffer, uncompressedSize);
}


status_code
PackageFileHeapAccessorBase::DecompressChunkData(void* compressed,
	size_t compressedSize, void* uncompressed, size_t uncompressedSize)
{
	size_t actualSize;
	status_code status
		= fDecompressionAlgorithm->Algorithm()->DecompressBuffer(compressed,
			compressedSize, uncompressed, uncompressedSize, actualSize,
			fDecompressionAlgorithm->Parameters());
	if (status != STATUS_OK) {
		fErrorOutput->PrintError("Failed to decompress chunk data: %s\n",
			strerror(status));
		return status;
	}
	// A chunk that unpacks to less than expected would leave old buffer contents behind it, so a
	// differing size is an error even when the algorithm reports success.
	if (actualSize != uncompressedSize) {
		fErrorOutput->PrintError(
			"Failed to decompress chunk data: size mismatch\n");
		return STATUS_ERROR;
	}
	return STATUS_OK;
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
