#ifndef MKKPKG_TEST_KPKG_READER_H
#define MKKPKG_TEST_KPKG_READER_H

// A package file reader written for the tests from the file format alone,
// sharing no code with mkkpkg. It applies the loader's checks (header,
// heap geometry, chunk sizes, string tables, attribute types, section
// ends, entry names) and stricter ones that a freshly made package must
// pass: every chunk decompresses on its own to exactly its size, a chunk
// stored compressed is smaller than its data, every table string is used
// and saves space, file data lies in front of the TOC without overlaps, no
// name appears twice in a directory. Any violation throws FormatError.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kpkg_check {

class FormatError : public std::runtime_error {
public:
	using std::runtime_error::runtime_error;
};

struct Header {
	uint16_t headerSize;
	uint16_t version;
	uint64_t totalSize;
	uint16_t minorVersion;
	uint16_t compression;
	uint32_t chunkSizeField;
	uint64_t heapStored;
	uint64_t heapUncompressed;
	uint32_t attributesLength;
	uint32_t attributesStringsLength;
	uint32_t attributesStringsCount;
	uint64_t tocLength;
	uint64_t tocStringsLength;
	uint64_t tocStringsCount;
};

struct Chunk {
	uint64_t fileOffset;	// from the start of the heap
	uint32_t storedSize;
	uint32_t size;
	bool IsRaw() const { return storedSize == size; }
};

// One decoded attribute.
struct Node {
	uint8_t id = 0;
	uint8_t type = 0;
	uint8_t encoding = 0;
	uint64_t number = 0;		// integers; heap data: the offset
	std::string string;			// strings; inline data
	uint64_t dataSize = 0;
	bool fromTable = false;		// a string given by table index
	std::vector<Node> children;

	// The children with this ID.
	std::vector<const Node*> Children(uint8_t childID) const;
};

struct Section {
	std::vector<std::string> strings;
	std::vector<Node> tree;
};

// An entry of the package tree, as the loader's reader would see it.
struct Entry {
	char kind = 'f';			// 'f' file, 'd' directory, 'l' symbolic link
	uint32_t permissions = 0644;
	uint64_t modifiedSeconds = 0;
	uint64_t modifiedNanoseconds = 0;
	bool inlineData = true;
	uint64_t heapOffset = 0;
	std::string data;			// file contents
	std::string linkTarget;
};

class Package {
public:
	// Reads and checks the whole package.
	explicit Package(const std::string& path);

	const Header& GetHeader() const { return fHeader; }
	const std::vector<Chunk>& Chunks() const { return fChunks; }
	// Entries of the chunk-size table (stored size − 1), in file order.
	const std::vector<uint16_t>& ChunkTable() const { return fChunkTable; }
	const Section& TOC() const { return fTOC; }
	const Section& Attributes() const { return fAttributes; }
	// Keys are paths below the package root ("dir/file").
	const std::map<std::string, Entry>& Entries() const { return fEntries; }
	// Bytes of file data in front of the TOC.
	uint64_t DataSize() const { return fDataSize; }

private:
	void _ReadHeader();
	void _ReadChunks();
	std::string _DecompressChunk(const Chunk& chunk) const;
	Section _ReadSection(uint64_t offset, uint64_t length,
		uint64_t stringsLength, uint64_t stringsCount,
		const char* name) const;
	void _CollectEntries(const std::vector<Node>& list,
		const std::string& prefix);

	std::string fFile;
	std::string fHeap;		// uncompressed
	Header fHeader;
	std::vector<Chunk> fChunks;
	std::vector<uint16_t> fChunkTable;
	Section fTOC;
	Section fAttributes;
	std::map<std::string, Entry> fEntries;
	uint64_t fDataSize = 0;
	uint64_t fDataEnd = 0;
};

}	// namespace kpkg_check

#endif
