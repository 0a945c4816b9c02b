#ifndef MKBFS_DATA_STREAM_H
#define MKBFS_DATA_STREAM_H

// Where the bytes of one data stream (file contents, a long link's text, a
// directory's tree) go, and the block map that the inode records for them.

#include <cstdint>
#include <string>
#include <vector>

#include "bfs_format.h"
#include "block_allocator.h"
#include "error.h"

// A list of block_runs kept in blocks of the volume: the indirect list, or
// one level of the double-indirect map. Entries fill the location's blocks
// in order; the rest stays zero (empty runs).
struct RunArray {
	BFS::block_run fLocation;
	std::vector<BFS::block_run> fEntries;
};

struct StreamLayout {
	BFS::data_stream fStream;
	std::vector<BFS::block_run> fExtents;	// the data, in file order
	std::vector<RunArray> fArrays;
};

// Allocates the blocks of a stream of `size` bytes and fills in its map.
// Contiguous streams take as few extents as the allocation groups allow and
// spill into the indirect list only beyond twelve extents. Fragmented ones
// are cut into small extents placed in reverse order, enough of them that
// large streams reach the indirect and the double-indirect ranges. Fails,
// naming `subject`, when the map cannot describe the stream.
bool stream_layout_plan(BlockAllocator& allocator, uint32_t blockSize,
	int64_t size, bool fragment, const std::string& subject,
	StreamLayout& layout, Error& error);

#endif
