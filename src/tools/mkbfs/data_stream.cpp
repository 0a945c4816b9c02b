// Block maps of data streams: direct runs, the indirect list and the
// double-indirect map.

#include "data_stream.h"

#include <algorithm>
#include <cstring>

// Fragmented streams: the direct and indirect extents are 1, 2, 3, 4, 1, ...
// blocks long, so that a reader cannot get away with assuming equal runs;
// the indirect list spans two blocks, so that it is walked across a block
// boundary; and the double-indirect map uses arrays and extents of exactly
// kDoubleIndirectBlocks blocks each, as that range requires.
static const uint32_t kFragmentCycle = 4;
static const uint32_t kFragmentIndirectBlocks = 2;
static const uint32_t kDoubleIndirectBlocks = 4;


// Bytes covered by the runs from first up to, but not including, end. The length is widened before
// multiplying, so that large streams do not overflow 32 bits.
static int64_t
run_bytes(const std::vector<BFS::block_run>& runs, size_t first, size_t end,
	uint32_t blockSize)
{
	int64_t bytes = 0;
	for (size_t i = first; i < end; i++)
		bytes += int64_t(runs[i].length) * blockSize;
	return bytes;
}


// Spreads the data extents over the direct runs, the indirect list and the
// double-indirect map (doubleStart: index of the first extent of the last).
static void
stream_layout_fill_map(StreamLayout& layout, uint32_t blockSize,
	size_t doubleStart, const std::vector<RunArray>& secondLevel,
	const BFS::block_run* indirect, const BFS::block_run* doubleIndirect)
{
	const std::vector<BFS::block_run>& extents = layout.fExtents;
	BFS::data_stream& stream = layout.fStream;
	size_t directEnd = std::min<size_t>(BFS::kDirectRuns, extents.size());
	std::copy(extents.begin(), extents.begin() + directEnd, stream.direct);
	stream.max_direct_range = run_bytes(extents, 0, directEnd, blockSize);

	size_t indirectEnd = std::min(doubleStart, extents.size());
	if (indirect != NULL) {
		stream.indirect = *indirect;
		layout.fArrays.push_back(RunArray{*indirect,
			std::vector<BFS::block_run>(extents.begin() + directEnd,
				extents.begin() + indirectEnd)});
		// The ranges are cumulative end offsets in the stream, not sizes: with 2048-byte blocks,
		// 30 direct blocks give 61440, and 10 more in the indirect list give 81920.
		stream.max_indirect_range = stream.max_direct_range
			+ run_bytes(extents, directEnd, indirectEnd, blockSize);
	}

	if (doubleIndirect != NULL) {
		RunArray top{*doubleIndirect, {}};
		for (const RunArray& array : secondLevel)
			top.fEntries.push_back(array.fLocation);
		layout.fArrays.push_back(top);
		layout.fArrays.insert(layout.fArrays.end(), secondLevel.begin(),
			secondLevel.end());
		stream.double_indirect = *doubleIndirect;
		stream.max_double_indirect_range = stream.max_indirect_range
			+ run_bytes(extents, indirectEnd, extents.size(), blockSize);
	}
}


static bool
stream_layout_plan_contiguous(BlockAllocator& allocator, uint32_t blockSize,
	int64_t blocks, const std::string& subject, StreamLayout& layout,
	Error& error)
{
	// The data is allocated first, because only the resulting number of extents tells whether a
	// list is needed and how long it is.
	layout.fExtents = allocator.AllocateExtents(blocks);
	size_t count = layout.fExtents.size();
	if (count <= size_t(BFS::kDirectRuns)) {
		stream_layout_fill_map(layout, blockSize, count, {}, NULL, NULL);
		return true;
	}

	uint32_t runsPerBlock = blockSize / sizeof(BFS::block_run);
	// Rounded up to whole blocks: with 256 runs to a block, 300 extents leave 288 beyond the
	// twelve direct ones, which take (288 + 255) / 256 = 2 blocks.
	int64_t listBlocks = (count - BFS::kDirectRuns + runsPerBlock - 1)
		/ runsPerBlock;
	// The stream records the list as a single run, so it may not be longer than one run can be.
	if (listBlocks > allocator.MaxRunLength())
		return error.Set(subject, "too large for the indirect block list");
	BFS::block_run list = allocator.Allocate(uint32_t(listBlocks));
	stream_layout_fill_map(layout, blockSize, count, {}, &list, NULL);
	return true;
}


static bool
stream_layout_plan_fragmented(BlockAllocator& allocator, uint32_t blockSize,
	int64_t blocks, const std::string& subject, StreamLayout& layout,
	Error& error)
{
	uint32_t runsPerBlock = blockSize / sizeof(BFS::block_run);
	size_t indirectRuns = size_t(kFragmentIndirectBlocks) * runsPerBlock;
	std::vector<uint32_t> lengths;
	int64_t left = blocks;
	// The last extent is cut to what is left: of 32 blocks, the twelve direct runs take 30, and
	// the indirect extents are 1 and 1 instead of 1 and 2.
	for (size_t i = 0; left > 0 && i < BFS::kDirectRuns + indirectRuns; i++) {
		uint32_t length = uint32_t(std::min<int64_t>(1 + i % kFragmentCycle,
			left));
		lengths.push_back(length);
		left -= length;
	}
	size_t doubleStart = lengths.size();
	// Rounded up, as these extents are not cut short: 5 blocks left take two extents of 4, three
	// blocks more than the data needs.
	int64_t doubleRuns = (left + kDoubleIndirectBlocks - 1)
		/ kDoubleIndirectBlocks;
	int64_t runsPerArray = int64_t(runsPerBlock) * kDoubleIndirectBlocks;
	int64_t arrays = (doubleRuns + runsPerArray - 1) / runsPerArray;
	// The top array spans as many blocks as a second-level one, so it can name at most
	// runsPerArray of them.
	if (arrays > runsPerArray) {
		return error.Set(subject, "too large for a fragmented block map (at "
			"most " + std::to_string(runsPerArray * runsPerArray
				* kDoubleIndirectBlocks) + " blocks in the double-indirect "
			"range)");
	}
	lengths.insert(lengths.end(), doubleRuns, kDoubleIndirectBlocks);

	// the maps first, then the data from the last extent to the first
	BFS::block_run indirect = {};
	// The min keeps this unsigned difference at 0 when the direct runs suffice.
	size_t inIndirect = doubleStart
		- std::min<size_t>(BFS::kDirectRuns, doubleStart);
	if (inIndirect > 0) {
		indirect = allocator.Allocate(uint32_t((inIndirect + runsPerBlock - 1)
			/ runsPerBlock));
	}
	BFS::block_run doubleIndirect = {};
	std::vector<RunArray> secondLevel;
	if (doubleRuns > 0) {
		doubleIndirect = allocator.Allocate(kDoubleIndirectBlocks);
		for (int64_t i = 0; i < arrays; i++) {
			secondLevel.push_back(RunArray{
				allocator.Allocate(kDoubleIndirectBlocks), {}});
		}
	}
	layout.fExtents.resize(lengths.size());
	// Testing before the decrement lets i reach 0 without wrapping. Each extent still lands at its
	// place in file order.
	for (size_t i = lengths.size(); i-- > 0;)
		layout.fExtents[i] = allocator.Allocate(lengths[i]);
	// Extents go to the arrays in file order, runsPerArray to each: with 1024 to an array, the
	// extent at doubleStart + 1024 opens the second array.
	for (size_t i = doubleStart; i < lengths.size(); i++) {
		secondLevel[(i - doubleStart) / runsPerArray].fEntries.push_back(
			layout.fExtents[i]);
	}

	stream_layout_fill_map(layout, blockSize, doubleStart, secondLevel,
		inIndirect > 0 ? &indirect : NULL,
		doubleRuns > 0 ? &doubleIndirect : NULL);
	return true;
}


bool
stream_layout_plan(BlockAllocator& allocator, uint32_t blockSize,
	int64_t size, bool fragment, const std::string& subject,
	StreamLayout& layout, Error& error)
{
	// Clears whatever an earlier stream left and zeroes the whole map, so that runs not filled in
	// later stay empty.
	layout = StreamLayout();
	memset(&layout.fStream, 0, sizeof(layout.fStream));
	layout.fStream.size = size;
	int64_t blocks = (size + blockSize - 1) / blockSize;
	// An empty stream takes no blocks and keeps the zeroed map.
	if (blocks == 0)
		return true;
	if (fragment) {
		return stream_layout_plan_fragmented(allocator, blockSize, blocks,
			subject, layout, error);
	}
	return stream_layout_plan_contiguous(allocator, blockSize, blocks,
		subject, layout, error);
}
