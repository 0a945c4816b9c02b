#ifndef MKBFS_TEST_BFS_READER_H
#define MKBFS_TEST_BFS_READER_H

// A BFS reader written for the tests from the on-disk layout alone, sharing
// no code with mkbfs. It applies the loader's checks (superblock, runs,
// inodes, tree nodes) and stricter ones that a freshly made volume must
// pass: every run inside the volume, no block used twice, every tree node
// reachable, keys in order in every node and between levels. Any violation
// throws FormatError with a description.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bfs_check {

class FormatError : public std::runtime_error {
public:
	using std::runtime_error::runtime_error;
};

struct Run {
	int32_t group = 0;
	uint16_t start = 0;
	uint16_t length = 0;

	bool IsEmpty() const { return group == 0 && start == 0 && length == 0; }
	bool operator==(const Run& other) const
	{
		return group == other.group && start == other.start
			&& length == other.length;
	}
};

struct SuperBlock {
	std::string name;
	uint32_t blockSize;
	uint32_t blockShift;
	int64_t numBlocks;
	int32_t inodeSize;
	int32_t blocksPerAG;
	int32_t agShift;
	int32_t numAGs;
	Run rootDir;
};

struct Stream {
	Run direct[12];
	int64_t maxDirectRange;
	Run indirect;
	int64_t maxIndirectRange;
	Run doubleIndirect;
	int64_t maxDoubleIndirectRange;
	int64_t size;
};

struct Inode {
	int64_t block;
	Run self;
	int32_t mode;
	int32_t flags;
	Run parent;
	Run attributes;
	int32_t inodeSize;
	Stream stream;
	std::vector<uint8_t> bytes;	// the whole inode block
};

// Every run a stream's map reaches, by range, in file order.
struct StreamMap {
	std::vector<Run> direct;
	std::vector<Run> indirect;
	std::vector<Run> doubleIndirect;
	std::vector<Run> mapBlocks;	// the indirect list and the double arrays
};

struct TreeEntry {
	std::string key;
	int64_t value;
};

struct TreeShape {
	int levels = 0;
	size_t nodes = 0;
	size_t leaves = 0;
};

// A file-system object as found on the volume.
struct FoundNode {
	char kind = '?';			// 'd' directory, 'f' file, 'l' symbolic link
	uint32_t permissions = 0;
	std::string data;			// file contents or link text
	bool longLink = false;
	int64_t block = 0;			// inode block
};

class Image {
public:
	// Maps the image and checks the superblock of the volume at `offset`.
	explicit Image(const std::string& path, int64_t offset = 0);
	~Image();
	Image(const Image&) = delete;
	Image& operator=(const Image&) = delete;

	const SuperBlock& Super() const { return fSuper; }

	int64_t BlockOf(const Run& run) const;
	// The loader's run check plus: the run ends inside the volume.
	void ValidateRun(const Run& run) const;
	const uint8_t* Block(int64_t block) const;

	Inode ReadInode(int64_t block) const;
	// The name item of the small-data area.
	std::string Name(const Inode& inode) const;

	// The extent holding byte `pos` and the file offset where it starts,
	// found as the loader finds it.
	void FindBlockRun(const Inode& inode, int64_t pos, Run& run,
		int64_t& offset) const;
	std::vector<uint8_t> ReadStream(const Inode& inode) const;
	StreamMap MapOf(const Inode& inode) const;
	std::string ReadLink(const Inode& inode) const;

	// Checks the whole tree of a directory and returns its entries in
	// order; every entry is also looked up as the loader's search does.
	std::vector<TreeEntry> ReadDirectory(const Inode& directory,
		TreeShape* shape = nullptr) const;

	// Walks the volume from the root: every inode's name and parent, "."
	// and "..", each block claimed once. Keys are paths below the root.
	std::map<std::string, FoundNode> ReadTree();
	// After ReadTree: the first block that no object claimed and that is
	// not all zeros, or -1.
	int64_t FirstNonZeroFreeBlock() const;

private:
	void _Claim(const Run& run, const std::string& what);
	void _ClaimStream(const Inode& inode, const std::string& what);
	void _ReadDirectoryInto(const Inode& directory, const std::string& path,
		std::map<std::string, FoundNode>& found);

	const uint8_t* fData = nullptr;
	size_t fSize = 0;
	int64_t fOffset;
	SuperBlock fSuper;
	std::vector<std::string> fOwners;
};

}	// namespace bfs_check

#endif
