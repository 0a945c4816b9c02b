#ifndef MKKPKG_HEAP_WRITER_H
#define MKKPKG_HEAP_WRITER_H

// Writes the package heap: the uncompressed heap is cut into 64 KiB chunks
// as it is appended, each chunk is compressed on its own (or stored raw
// when compressing does not make it smaller) and written to the output at
// once; Finish adds the table of stored chunk sizes.

#include <cstdint>
#include <memory>
#include <vector>

#include "chunk_compressor.h"
#include "error.h"
#include "output_file.h"

class HeapWriter {
public:
	// Null `compressor`: an uncompressed heap, without a size table.
	HeapWriter(OutputFile& output, std::unique_ptr<ChunkCompressor> compressor);

	bool Append(const void* data, size_t size, Error& error);
	// Bytes of uncompressed heap appended so far: the offset of the next.
	uint64_t UncompressedSize() const { return fUncompressedSize; }

	bool Finish(Error& error);
	// After Finish: the heap's bytes in the file.
	uint64_t StoredSize() const { return fStoredSize; }

private:
	bool _WriteChunk(Error& error);

	OutputFile& fOutput;
	std::unique_ptr<ChunkCompressor> fCompressor;
	std::vector<uint8_t> fChunk;
	std::vector<uint8_t> fCompressed;
	size_t fChunkFill = 0;
	uint64_t fUncompressedSize = 0;
	uint64_t fStoredSize = 0;
	// stored size − 1 of every chunk written
	std::vector<uint16_t> fChunkSizes;
};

#endif
