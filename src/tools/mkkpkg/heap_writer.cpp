// The chunked heap.

#include "heap_writer.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "package_format.h"


HeapWriter::HeapWriter(OutputFile& output,
	std::unique_ptr<ChunkCompressor> compressor)
	:
	fOutput(output),
	fCompressor(std::move(compressor)),
	fChunk(kpkg::kChunkSize),
	fCompressed(fCompressor ? kpkg::kChunkSize : 0)
{
}


bool
HeapWriter::Append(const void* data, size_t size, Error& error)
{
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	while (size > 0) {
		size_t part = std::min(size, fChunk.size() - fChunkFill);
		memcpy(fChunk.data() + fChunkFill, bytes, part);
		fChunkFill += part;
		fUncompressedSize += part;
		bytes += part;
		size -= part;
		if (fChunkFill == fChunk.size() && !_WriteChunk(error))
			return false;
	}
	return true;
}


bool
HeapWriter::_WriteChunk(Error& error)
{
	const uint8_t* stored = fChunk.data();
	size_t storedSize = fChunkFill;
	if (fCompressor) {
		// a stored size equal to the chunk's size means "raw", so a
		// compressed chunk must be at least one byte smaller
		size_t compressed = fCompressor->Compress(fChunk.data(), fChunkFill,
			fCompressed.data(), fChunkFill - 1);
		if (compressed > 0) {
			stored = fCompressed.data();
			storedSize = compressed;
		}
	}
	if (!fOutput.Append(stored, storedSize, error))
		return false;
	fChunkSizes.push_back(uint16_t(storedSize - 1));
	fStoredSize += storedSize;
	fChunkFill = 0;
	return true;
}


bool
HeapWriter::Finish(Error& error)
{
	if (fChunkFill > 0 && !_WriteChunk(error))
		return false;
	if (!fCompressor || fChunkSizes.size() < 2)
		return true;

	// every chunk but the last, whose size is what remains
	std::string table;
	table.reserve(2 * (fChunkSizes.size() - 1));
	for (size_t i = 0; i + 1 < fChunkSizes.size(); i++)
		append_big_endian(table, fChunkSizes[i], 2);
	fStoredSize += table.size();
	return fOutput.Append(table.data(), table.size(), error);
}
