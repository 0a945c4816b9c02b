// The chunk offsets of a heap, in 32-bit words as long as they fit.

#include <package/kpkg/PackageFileHeapAccessorBase.h>

#include <new>
#include <string.h>

#include <support/ByteOrder.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

typedef PackageFileHeapAccessorBase::OffsetArray OffsetArray;

// The largest offset one word can hold. An offset of 0x100000000 is the first to need a pair.
static const uint64 kMax32BitOffset = 0xffffffff;


OffsetArray::OffsetArray()
	:
	fOffsets(NULL),
	fWordCount(0)
{
}


OffsetArray::~OffsetArray()
{
	delete[] fOffsets;
}


// Every chunk has the full size here, so offsets are plain multiples. A heap of at most one chunk
// needs no array, as operator[] gives 0 without one.
bool
OffsetArray::InitUncompressedChunksOffsets(size_t totalChunkCount)
{
	if (totalChunkCount <= 1)
		return true;

	for (size_t i = 1; i < totalChunkCount; i++) {
		if (!_SetOffset(totalChunkCount, i, (uint64)i * kChunkSize))
			return false;
	}
	return true;
}


// Each offset is the one before plus a chunk size, so the offset of chunk baseIndex must already
// be set. Sizes are stored big-endian and less one: a stored 0x0fff means 4096 bytes.
bool
OffsetArray::InitChunksOffsets(size_t totalChunkCount, size_t baseIndex,
	const uint16* chunkSizes, size_t chunkCount)
{
	for (size_t i = 0; i < chunkCount; i++) {
		size_t index = baseIndex + i + 1;
		// The last chunk's size would give the end of the heap, which has no slot.
		if (index >= totalChunkCount)
			break;
		uint64 offset = (*this)[index - 1]
			+ B_BENDIAN_TO_HOST_INT16(chunkSizes[i]) + 1;
		if (!_SetOffset(totalChunkCount, index, offset))
			return false;
	}
	return true;
}


// The other array must be a different object, because this one's words are deleted first. On
// failure this array is left empty.
bool
OffsetArray::Init(size_t totalChunkCount, const OffsetArray& other)
{
	delete[] fOffsets;
	fOffsets = NULL;
	fWordCount = 0;
	if (other.fOffsets == NULL)
		return true;

	fOffsets = new(std::nothrow) uint32[other.fWordCount];
	if (fOffsets == NULL)
		return false;
	memcpy(fOffsets, other.fOffsets, other.fWordCount * sizeof(uint32));
	fWordCount = other.fWordCount;
	return true;
}


uint64
OffsetArray::operator[](size_t index) const
{
	if (index == 0 || fOffsets == NULL)
		return 0;

	// Word 0 is free to be the marker because chunk 0 is at offset 0. It holds the index of the
	// first chunk stored as a pair, or 0 if there is none.
	size_t first64BitIndex = fOffsets[0];
	if (first64BitIndex == 0 || index < first64BitIndex)
		return fOffsets[index];

	// With 5 chunks and pairs from chunk 3, words 1 and 2 are single, chunk 3 uses words 3 and 4
	// and chunk 4 words 5 and 6, low half first. That makes 2 * 5 - 3 = 7 words.
	size_t word = 2 * index - first64BitIndex;
	return fOffsets[word] | (uint64)fOffsets[word + 1] << 32;
}


// Room for offset32BitChunkCount chunks in single words (chunk 0 giving
// its word to the marker) and the rest in pairs.
uint32*
OffsetArray::_AllocateOffsetArray(size_t totalChunkCount,
	size_t offset32BitChunkCount)
{
	size_t words = 2 * totalChunkCount - offset32BitChunkCount;
	uint32* offsets = new(std::nothrow) uint32[words];
	if (offsets != NULL) {
		offsets[0] = offset32BitChunkCount == totalChunkCount
			? 0 : offset32BitChunkCount;
	}
	return offsets;
}


// Offsets must be set in ascending index order: once pairs start, an index below the first pair
// would be written to the wrong word.
bool
OffsetArray::_SetOffset(size_t totalChunkCount, size_t index, uint64 offset)
{
	if (fOffsets == NULL) {
		fOffsets = _AllocateOffsetArray(totalChunkCount, totalChunkCount);
		if (fOffsets == NULL)
			return false;
		fWordCount = totalChunkCount;
	}

	size_t first64BitIndex = fOffsets[0];
	if (first64BitIndex == 0 && offset <= kMax32BitOffset) {
		fOffsets[index] = offset;
		return true;
	}

	if (first64BitIndex == 0) {
		// the first offset that needs 64 bits: the pairs start here
		uint32* offsets = _AllocateOffsetArray(totalChunkCount, index);
		if (offsets == NULL)
			return false;
		// Copies the single words of chunks 1 to index - 1. Word 0 is left out, as the new array
		// already has its own marker there.
		memcpy(offsets + 1, fOffsets + 1, (index - 1) * sizeof(uint32));
		delete[] fOffsets;
		fOffsets = offsets;
		fWordCount = 2 * totalChunkCount - index;
		first64BitIndex = index;
	}

	size_t word = 2 * index - first64BitIndex;
	fOffsets[word] = (uint32)offset;
	fOffsets[word + 1] = (uint32)(offset >> 32);
	return true;
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
