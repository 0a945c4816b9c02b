// The tests' own BFS reader.

#include "bfs_reader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bfs_check {

namespace {

// Maps a volume image read-only and decodes it field by field, throwing FormatError at the first
// broken rule. The Image constructor checks the superblock, whose block and group sizes the other
// methods then calculate with. ReadTree drives the full check: from the root inode it descends
// through _ReadDirectoryInto, which takes contents from ReadStream and extents from MapOf. Blocks
// reached on the way are claimed in fOwners, so FirstNonZeroFreeBlock depends on ReadTree having
// run. Directories are trees stored in ordinary streams, and TreeFile decodes and searches their
// nodes.
const int64_t kNoNode = -1;
// The small-data items that Name walks start right after these bytes of the inode block.
const size_t kInodeFixedSize = 232;

// Being noreturn lets Name and TreeFile::Find end a path in this call without a return value.
[[noreturn]] void
fail(const std::string& what)
{
	throw FormatError(what);
}


void
expect(bool condition, const std::string& what)
{
	if (!condition)
		fail(what);
}


// Reads a T in the host's byte order from any offset. Decoding goes through here so that a damaged
// offset or size ends in FormatError and not in a read outside the buffer.
template<typename T>
T
get(const uint8_t* bytes, size_t size, size_t offset)
{
	// The offset is compared first because size - offset is unsigned and would wrap to a huge
	// number for an offset past the end.
	expect(offset <= size && sizeof(T) <= size - offset,
		"read of " + std::to_string(sizeof(T)) + " bytes at "
			+ std::to_string(offset) + " beyond " + std::to_string(size));
	T value;
	// On-disk fields need not be aligned for T, so the bytes are copied and not read through a
	// cast pointer.
	memcpy(&value, bytes + offset, sizeof(T));
	return value;
}


// A run takes 8 bytes on disk: a 4-byte group, then a 2-byte start and a 2-byte length. The
// callers' 8 * i steps and blockSize / 8 runs per block follow from that.
Run
get_run(const uint8_t* bytes, size_t size, size_t offset)
{
	Run run;
	run.group = get<int32_t>(bytes, size, offset);
	run.start = get<uint16_t>(bytes, size, offset + 4);
	run.length = get<uint16_t>(bytes, size, offset + 6);
	return run;
}


std::string
describe(const Run& run)
{
	return "run(" + std::to_string(run.group) + "," + std::to_string(run.start)
		+ "," + std::to_string(run.length) + ")";
}


// The loader's comparison of 'CSTR' keys.
int
compare_keys(const std::string& a, const std::string& b)
{
	int order = strncmp(a.data(), b.data(), std::min(a.size(), b.size()));
	if (order != 0)
		return order;
	// strncmp found no difference within the shorter key, so the length up to the first NUL
	// decides: "ab" sorts before "abc".
	size_t lengthA = strnlen(a.data(), a.size());
	size_t lengthB = strnlen(b.data(), b.size());
	return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}


// One node of a tree file, checked as the loader checks it when loading.
struct Node {
	int64_t left;
	int64_t right;
	int64_t overflow;
	std::vector<std::string> keys;
	std::vector<int64_t> values;
};


// Holds a reference to the stream's bytes, which must outlive it. maximumSize comes from the tree
// header and bounds every node offset, so ReadDirectory compares it with the real size before the
// first Load.
struct TreeFile {
	const std::vector<uint8_t>& bytes;
	uint32_t nodeSize;
	int64_t maximumSize;

	// Accepts "no node" or an offset whose whole node fits; 0 is refused because the tree header
	// lies there. Alignment is left to Load.
	bool IsValidLink(int64_t link) const
	{
		return link == kNoNode
			|| (link > 0 && link <= maximumSize - int64_t(nodeSize));
	}

	// A node is a 28-byte header, the key text back to back, padding to a multiple of 8, a 2-byte
	// end offset per key, then an 8-byte value per key.
	Node Load(int64_t offset) const
	{
		expect(offset > 0 && offset <= maximumSize - int64_t(nodeSize)
				&& offset % nodeSize == 0,
			"node offset " + std::to_string(offset) + " is not a node");
		const uint8_t* node = bytes.data() + offset;
		Node result;
		result.left = get<int64_t>(node, nodeSize, 0);
		result.right = get<int64_t>(node, nodeSize, 8);
		result.overflow = get<int64_t>(node, nodeSize, 16);
		uint16_t count = get<uint16_t>(node, nodeSize, 24);
		uint16_t keyBytes = get<uint16_t>(node, nodeSize, 26);
		std::string at = " in the node at " + std::to_string(offset);
		expect(IsValidLink(result.left) && IsValidLink(result.right)
				&& IsValidLink(result.overflow), "invalid link" + at);

		// Rounds the end of the key text up to 8: with 5 key bytes, 33 becomes 40. With 3 keys the
		// end offsets then fill 40 to 45, and the values run from 46 to 69.
		size_t keyIndex = (28 + keyBytes + 7) & ~size_t(7);
		size_t valuesStart = keyIndex + 2 * size_t(count);
		expect(valuesStart + 8 * size_t(count) <= nodeSize,
			"value array ends beyond the node" + at);
		uint16_t keyStart = 0;
		for (uint16_t i = 0; i < count; i++) {
			uint16_t keyEnd = get<uint16_t>(node, nodeSize, keyIndex + 2 * i);
			// End offsets count from the start of the key text, so keys "ab" and "cde" store 2 and
			// 5. Requiring growth rules out empty keys and keeps keyEnd - keyStart positive.
			expect(keyEnd > keyStart && keyEnd <= keyBytes
					&& keyEnd - keyStart <= 255,
				"key " + std::to_string(i) + " has a bad end offset" + at);
			// the loader's bound: key end + 10 within the node
			expect(28 + size_t(keyEnd) + 10 <= nodeSize, "key beyond" + at);
			result.keys.emplace_back(
				reinterpret_cast<const char*>(node) + 28 + keyStart,
				keyEnd - keyStart);
			result.values.push_back(
				get<int64_t>(node, nodeSize, valuesStart + 8 * i));
			keyStart = keyEnd;
		}
		// The last end offset must use up the key text exactly; a node without keys must therefore
		// declare 0 key bytes.
		expect(keyStart == keyBytes, "key data longer than its keys" + at);
		return result;
	}

	// The loader's exact search: binary search per node, descend through
	// the value of the first key not less than the searched one.
	int64_t Find(int64_t root, const std::string& key) const
	{
		// The loop stops at a leaf, which is a node whose overflow is kNoNode. ReadDirectory calls
		// this only after its walk has shown that no node is reached twice, so the descent cannot
		// circle.
		int64_t offset = root;
		while (true) {
			Node node = Load(offset);
			int32_t first = 0;
			int32_t last = int32_t(node.keys.size()) - 1;
			while (first <= last) {
				int32_t middle = (first + last) / 2;
				int order = compare_keys(key, node.keys[middle]);
				if (order == 0) {
					if (node.overflow == kNoNode)
						return node.values[middle];
					// In an inner node an equal key is not the answer, since its value is a child
					// offset. That child holds keys up to and including this one, so the descent
					// goes there.
					first = middle;
					break;
				}
				if (order < 0)
					last = middle - 1;
				else
					first = middle + 1;
			}
			if (node.overflow == kNoNode)
				fail("key \"" + key + "\" not found by a search");
			// Without an equal key, first is now the index of the first greater key. If there is
			// none, the key belongs to the overflow child, which holds everything above the last
			// key.
			int64_t next = size_t(first) == node.keys.size() ? node.overflow
				: node.values[first];
			expect(next != offset, "a child link loops");
			offset = next;
		}
	}
};

}	// namespace


Image::Image(const std::string& path, int64_t offset)
	:
	fOffset(offset)
{
	int fd = open(path.c_str(), O_RDONLY);
	expect(fd >= 0, "cannot open " + path);
	struct stat status;
	fstat(fd, &status);
	fSize = size_t(status.st_size);
	void* data = mmap(nullptr, fSize, PROT_READ, MAP_SHARED, fd, 0);
	// The mapping stays valid without the descriptor.
	close(fd);
	expect(data != MAP_FAILED, "cannot map " + path);
	fData = static_cast<const uint8_t*>(data);

	// The superblock occupies the second 512 bytes of the volume, so 1024 bytes must exist before
	// any field is read.
	expect(offset >= 0 && size_t(offset) + 1024 <= fSize,
		"no superblock at offset " + std::to_string(offset));
	const uint8_t* super = fData + offset + 512;
	const size_t kSize = 512;
	expect(memchr(super, '\0', 32) != nullptr, "volume name not terminated");
	fSuper.name = reinterpret_cast<const char*>(super);
	expect(get<int32_t>(super, kSize, 32) == 0x42465331, "magic1");
	expect(get<int32_t>(super, kSize, 36) == 0x42494745, "byte order");
	fSuper.blockSize = get<uint32_t>(super, kSize, 40);
	fSuper.blockShift = get<uint32_t>(super, kSize, 44);
	fSuper.numBlocks = get<int64_t>(super, kSize, 48);
	fSuper.inodeSize = get<int32_t>(super, kSize, 64);
	expect(get<int32_t>(super, kSize, 68) == int32_t(0xdd121031), "magic2");
	fSuper.blocksPerAG = get<int32_t>(super, kSize, 72);
	fSuper.agShift = get<int32_t>(super, kSize, 76);
	fSuper.numAGs = get<int32_t>(super, kSize, 80);
	expect(get<int32_t>(super, kSize, 112) == 0x15b6830e, "magic3");
	fSuper.rootDir = get_run(super, kSize, 116);

	expect(fSuper.blockSize == uint32_t(fSuper.inodeSize),
		"block size differs from inode size");
	// The shift is bounded before it is used, because shifting a 32-bit value by 32 or more is
	// undefined.
	expect(fSuper.blockShift < 31
			&& (1u << fSuper.blockShift) == fSuper.blockSize,
		"block shift does not match the block size");
	expect(fSuper.blockSize >= 1024, "blocks smaller than an inode");
	expect(fSuper.numAGs > 0 && fSuper.agShift > 0 && fSuper.agShift < 31
			&& fSuper.blocksPerAG > 0, "allocation groups");
	expect(fSuper.numBlocks > 9, "fewer than 10 blocks");
	int64_t groupSize = int64_t(1) << fSuper.agShift;
	// Rounds up to whole groups: 100 blocks in groups of 32 need (100 + 31) / 32 = 4 groups.
	// ValidateRun relies on this equality.
	expect(fSuper.numAGs == (fSuper.numBlocks + groupSize - 1) / groupSize,
		"num_ags does not cover num_blocks exactly");
	// With this settled, a block number below numBlocks lies inside the mapping, which is all that
	// Block has to check.
	expect(fSuper.numBlocks <= int64_t((fSize - offset) / fSuper.blockSize),
		"the volume ends beyond the image");
	// One owner per block, with an empty string meaning unclaimed. Block 0 is taken from the
	// start, so a run that covers it is reported as a conflict.
	fOwners.assign(size_t(fSuper.numBlocks), "");
	fOwners[0] = "superblock";
}


Image::~Image()
{
	munmap(const_cast<uint8_t*>(fData), fSize);
}


// Turns a group and a start within it into a block number: with agShift 13, group 2 and start 5
// give 2 * 8192 + 5 = 16389. The OR equals an addition only while start is below the group size,
// which ValidateRun ensures for the runs it accepts.
int64_t
Image::BlockOf(const Run& run) const
{
	return (int64_t(run.group) << fSuper.agShift) | run.start;
}


void
Image::ValidateRun(const Run& run) const
{
	int64_t groupSize = int64_t(1) << fSuper.agShift;
	// The group may equal numAGs here, but such a run starts at or past numBlocks and so fails the
	// next check. A run may not cross from one group into the next.
	expect(run.group >= 0 && run.group <= fSuper.numAGs && run.length != 0
			&& run.start <= groupSize && run.start + run.length <= groupSize,
		"invalid " + describe(run));
	expect(BlockOf(run) + run.length <= fSuper.numBlocks,
		describe(run) + " ends beyond the volume");
}


// Checks a single block. A caller that reads on into the following blocks must have validated the
// whole run first, as ReadStream does through FindBlockRun.
const uint8_t*
Image::Block(int64_t block) const
{
	expect(block >= 0 && block < fSuper.numBlocks,
		"block " + std::to_string(block) + " outside the volume");
	return fData + fOffset + block * fSuper.blockSize;
}


// Decodes an inode and keeps a copy of its whole block, which Name and ReadLink later read from.
Inode
Image::ReadInode(int64_t block) const
{
	const uint8_t* bytes = Block(block);
	size_t size = fSuper.blockSize;
	std::string at = " in the inode at block " + std::to_string(block);
	Inode inode;
	inode.block = block;
	inode.bytes.assign(bytes, bytes + size);
	inode.self = get_run(bytes, size, 4);
	inode.mode = get<int32_t>(bytes, size, 20);
	inode.flags = get<int32_t>(bytes, size, 24);
	inode.parent = get_run(bytes, size, 44);
	inode.attributes = get_run(bytes, size, 52);
	inode.inodeSize = get<int32_t>(bytes, size, 64);
	// The stream fields fill bytes 72 to 215. A short symbolic link keeps its text in the same
	// place, so for such an inode these values mean nothing and must not be followed.
	Stream& stream = inode.stream;
	for (int i = 0; i < 12; i++)
		stream.direct[i] = get_run(bytes, size, 72 + 8 * i);
	stream.maxDirectRange = get<int64_t>(bytes, size, 168);
	stream.indirect = get_run(bytes, size, 176);
	stream.maxIndirectRange = get<int64_t>(bytes, size, 184);
	stream.doubleIndirect = get_run(bytes, size, 192);
	stream.maxDoubleIndirectRange = get<int64_t>(bytes, size, 200);
	stream.size = get<int64_t>(bytes, size, 208);

	// the loader's inode check, in its order
	expect((inode.flags & 0x20) == 0, "not ready" + at);
	expect(get<int32_t>(bytes, size, 0) == 0x3bbe0ad9, "magic" + at);
	expect((inode.flags & 1) != 0, "not in use" + at);
	expect(inode.self.length == 1, "inode_num length" + at);
	expect(inode.inodeSize == fSuper.inodeSize, "inode_size" + at);
	int64_t groupSize = int64_t(1) << fSuper.agShift;
	expect(inode.parent.group >= 0 && inode.parent.group <= fSuper.numAGs
			&& inode.parent.start <= groupSize && inode.parent.length == 1,
		"parent" + at);
	expect(inode.attributes.group >= 0
			&& inode.attributes.group <= fSuper.numAGs
			&& inode.attributes.start <= groupSize, "attributes" + at);
	// and what a fresh volume must hold
	expect(BlockOf(inode.self) == block, "inode_num is not its block" + at);
	expect(inode.attributes.IsEmpty(), "attribute directory" + at);
	expect(stream.size >= 0, "negative size" + at);
	return inode;
}


// Walks the small-data items for the one whose name is the single byte 0x13; its data is the file
// name.
std::string
Image::Name(const Inode& inode) const
{
	const uint8_t* bytes = inode.bytes.data();
	size_t size = size_t(inode.inodeSize);
	std::string at = " of the inode at block " + std::to_string(inode.block);
	// An item needs at least its 8-byte header; size - 8 is the last offset where one fits.
	for (size_t item = kInodeFixedSize; item <= size - 8;) {
		uint16_t nameSize = get<uint16_t>(bytes, size, item + 4);
		uint16_t dataSize = get<uint16_t>(bytes, size, item + 6);
		// A name size of 0 marks the end of the items.
		if (nameSize == 0)
			break;
		// An item is 8 header bytes, its name, 3 bytes of gap, its data and a final NUL. The name
		// "src" at item 232 has its text at 244 to 246, its NUL at 247 and the next item at 248.
		size_t next = item + 12 + nameSize + dataSize;
		expect(next <= size, "small-data item beyond the inode" + at);
		if (nameSize == 1 && bytes[item + 8] == 0x13) {
			expect(bytes[item + 12 + dataSize] == 0,
				"name not NUL-terminated" + at);
			return std::string(reinterpret_cast<const char*>(bytes) + item + 12,
				dataSize);
		}
		item = next;
	}
	fail("no name item" + at);
}


// Picks the range holding pos by the stream's limits, then finds the run within it. run and offset
// are valid only on a normal return; every failed lookup throws. Successful lookups have passed
// ValidateRun, so callers may read the whole run.
void
Image::FindBlockRun(const Inode& inode, int64_t pos, Run& run,
	int64_t& offset) const
{
	const Stream& stream = inode.stream;
	int64_t blockSize = fSuper.blockSize;
	int64_t runsPerBlock = blockSize / 8;
	std::string at = " for byte " + std::to_string(pos) + " of the inode at "
		+ std::to_string(inode.block);

	if (pos < stream.maxDirectRange || stream.maxDirectRange <= 0) {
		int64_t end = 0;
		for (int i = 0; i < 12; i++) {
			expect(!stream.direct[i].IsEmpty(), "direct runs end" + at);
			// end is the file offset just past this run. With 2048-byte blocks and runs of 2 and 3
			// blocks, byte 5000 is passed over at 4096 and found at 10240, giving offset 4096.
			end += int64_t(stream.direct[i].length) * blockSize;
			if (end > pos) {
				run = stream.direct[i];
				offset = end - int64_t(run.length) * blockSize;
				ValidateRun(run);
				return;
			}
		}
		fail("beyond the twelfth direct run" + at);
	}

	if (stream.maxDoubleIndirectRange <= 0 || pos < stream.maxIndirectRange) {
		ValidateRun(stream.indirect);
		// The indirect runs continue the file where the direct ones stop, so the sum starts there.
		int64_t end = stream.maxDirectRange;
		for (int64_t i = 0; i < stream.indirect.length; i++) {
			const uint8_t* list = Block(BlockOf(stream.indirect) + i);
			for (int64_t j = 0; j < runsPerBlock; j++) {
				// An empty run ends the search of this list block only; the next block of the list
				// is still examined.
				Run candidate = get_run(list, blockSize, 8 * j);
				if (candidate.IsEmpty())
					break;
				end += int64_t(candidate.length) * blockSize;
				if (end > pos) {
					run = candidate;
					offset = end - int64_t(run.length) * blockSize;
					ValidateRun(run);
					return;
				}
			}
		}
		fail("beyond the indirect runs" + at);
	}

	// All second-level arrays and data runs in this range share one length, so the place of a byte
	// is computed by division and no list has to be walked.
	int64_t length = stream.doubleIndirect.length;
	expect(length > 0, "empty double-indirect run" + at);
	ValidateRun(stream.doubleIndirect);
	int64_t p = pos - stream.maxIndirectRange;
	// With 2048-byte blocks and length 4, a data run holds 8192 bytes and an array lists 4 * 256
	// runs, or 8388608 bytes. For p = 8400000, k is 1 and q is 1, so the run starts 8396800 bytes
	// into this range.
	int64_t dataBytes = blockSize * length;
	int64_t arrayBytes = runsPerBlock * dataBytes * length;
	int64_t k = p / arrayBytes;
	int64_t q = (p % arrayBytes) / dataBytes;
	expect(k / runsPerBlock < length, "beyond the double-indirect map" + at);
	Run second = get_run(Block(BlockOf(stream.doubleIndirect)
		+ k / runsPerBlock), blockSize, 8 * (k % runsPerBlock));
	ValidateRun(second);
	// q can point into any of the array's length blocks and assumes data runs of that length, so
	// other lengths would break the arithmetic above.
	expect(second.length == length, "second-level array length" + at);
	run = get_run(Block(BlockOf(second) + q / runsPerBlock), blockSize,
		8 * (q % runsPerBlock));
	ValidateRun(run);
	expect(run.length == length, "double-indirect data run length" + at);
	offset = stream.maxIndirectRange + k * arrayBytes + q * dataBytes;
}


// Copies run by run, one lookup for each. An empty stream returns at once without any lookup.
std::vector<uint8_t>
Image::ReadStream(const Inode& inode) const
{
	int64_t size = inode.stream.size;
	int64_t blockSize = fSuper.blockSize;
	std::vector<uint8_t> data(size_t(size), 0);
	for (int64_t pos = 0; pos < size;) {
		Run run;
		int64_t offset;
		FindBlockRun(inode, pos, run, offset);
		// Besides checking the lookup, this guarantees that end lies past pos, so the loop
		// advances.
		expect(offset <= pos && pos < offset + run.length * blockSize,
			"the run found does not hold its byte");
		// The last run usually reaches past the end of the file; only the bytes up to size are
		// copied.
		int64_t end = std::min(size, offset + run.length * blockSize);
		memcpy(data.data() + pos,
			Block(BlockOf(run)) + (pos - offset), size_t(end - pos));
		pos = end;
	}
	return data;
}


// Lists every extent instead of looking up one byte, and checks that the ranges, the order in
// which they are used and the total agree. _ClaimStream uses the result to mark both data and map
// blocks.
StreamMap
Image::MapOf(const Inode& inode) const
{
	const Stream& stream = inode.stream;
	int64_t blockSize = fSuper.blockSize;
	int64_t runsPerBlock = blockSize / 8;
	std::string at = " in the map of the inode at "
		+ std::to_string(inode.block);
	StreamMap map;
	auto bytes = [blockSize](const std::vector<Run>& runs) {
		int64_t sum = 0;
		for (const Run& run : runs)
			sum += run.length * blockSize;
		return sum;
	};
	// the runs listed in an array, up to its first empty run
	auto list = [&](const Run& array, std::vector<Run>& runs) {
		ValidateRun(array);
		// The array's own blocks are in use too, so they are recorded for claiming.
		map.mapBlocks.push_back(array);
		for (int64_t i = 0; i < array.length * runsPerBlock; i++) {
			Run run = get_run(Block(BlockOf(array) + i / runsPerBlock),
				blockSize, 8 * (i % runsPerBlock));
			if (run.IsEmpty())
				break;
			ValidateRun(run);
			runs.push_back(run);
		}
	};

	for (const Run& run : stream.direct) {
		if (run.IsEmpty())
			break;
		ValidateRun(run);
		map.direct.push_back(run);
	}
	// Range limits must equal the bytes their runs cover, since FindBlockRun chooses the range by
	// these limits.
	expect(stream.maxDirectRange == bytes(map.direct), "direct range" + at);
	if (!stream.indirect.IsEmpty()) {
		expect(map.direct.size() == 12, "indirect before 12 direct runs" + at);
		list(stream.indirect, map.indirect);
		expect(stream.maxIndirectRange
				== stream.maxDirectRange + bytes(map.indirect),
			"indirect range" + at);
	} else
		expect(stream.maxIndirectRange == 0, "indirect range unused" + at);
	if (!stream.doubleIndirect.IsEmpty()) {
		expect(!map.indirect.empty(), "double-indirect before indirect" + at);
		std::vector<Run> arrays;
		list(stream.doubleIndirect, arrays);
		// The first level lists arrays, not data. Passing each one to list records its blocks and
		// appends the data runs in file order.
		for (const Run& array : arrays) {
			expect(array.length == stream.doubleIndirect.length,
				"second-level array length" + at);
			list(array, map.doubleIndirect);
		}
		for (const Run& run : map.doubleIndirect) {
			expect(run.length == stream.doubleIndirect.length,
				"double-indirect data run length" + at);
		}
		expect(stream.maxDoubleIndirectRange
				== stream.maxIndirectRange + bytes(map.doubleIndirect),
			"double-indirect range" + at);
	} else {
		expect(stream.maxDoubleIndirectRange == 0,
			"double-indirect range unused" + at);
	}
	int64_t covered = bytes(map.direct) + bytes(map.indirect)
		+ bytes(map.doubleIndirect);
	// The slack must stay below one block, or below one full run when the double-indirect range is
	// in use, as its runs have a fixed length. A 5000-byte file in 2048-byte blocks covers 6144
	// bytes, with 1144 to spare. An empty file may hold no block at all.
	expect(covered >= stream.size && covered - stream.size
			< blockSize * std::max<int64_t>(1, stream.doubleIndirect.length),
		"the map covers " + std::to_string(covered) + " bytes for "
			+ std::to_string(stream.size) + at);
	return map;
}


std::string
Image::ReadLink(const Inode& inode) const
{
	// Flag 0x40 means that the text is in the stream's blocks and its length is the stream size.
	// Otherwise the text replaces the stream fields inside the inode and ends at a NUL within
	// those 144 bytes.
	if ((inode.flags & 0x40) != 0) {
		std::vector<uint8_t> text = ReadStream(inode);
		return std::string(text.begin(), text.end());
	}
	const char* text = reinterpret_cast<const char*>(inode.bytes.data()) + 72;
	expect(memchr(text, '\0', 144) != nullptr, "short link not terminated");
	return text;
}


// Loads the directory's stream and checks its tree in three passes: a walk for key order and
// reachability, the sibling links of each level, and a search for every entry found. shape is
// filled only if the caller passes one.
std::vector<TreeEntry>
Image::ReadDirectory(const Inode& directory, TreeShape* shape) const
{
	expect((directory.mode & 0x28004000) != 0, "not a directory");
	expect((directory.mode & 0x00080000) == 0, "duplicates allowed");
	std::vector<uint8_t> file = ReadStream(directory);
	const uint8_t* header = file.data();
	size_t size = file.size();
	expect(get<uint32_t>(header, size, 0) == 0x69f6c2e8, "tree magic");
	TreeFile tree{file, get<uint32_t>(header, size, 4),
		get<int64_t>(header, size, 32)};
	// Must precede the root check, which divides by the node size; it also makes the node header
	// large enough to read.
	expect(tree.nodeSize >= 64 && fSuper.blockSize % tree.nodeSize == 0,
		"node size " + std::to_string(tree.nodeSize));
	expect(get<uint32_t>(header, size, 12) == 0, "key type is not a string");
	int64_t root = get<int64_t>(header, size, 16);
	expect(root % tree.nodeSize == 0 && root != kNoNode
			&& tree.IsValidLink(root), "root node pointer");
	expect(get<int64_t>(header, size, 24) == kNoNode, "free nodes");
	// Load and IsValidLink trust maximumSize as the end of the buffer, so it has to match before
	// any node is loaded.
	expect(tree.maximumSize == int64_t(size)
			&& size % tree.nodeSize == 0, "maximum_size");

	// depth-first: every key within the bounds its parent gives
	std::vector<std::vector<int64_t>> levels;
	std::set<int64_t> visited;
	std::vector<TreeEntry> entries;
	int leafDepth = -1;
	std::function<void(int64_t, size_t, const std::string*,
			const std::string*)> visit
		= [&](int64_t offset, size_t depth, const std::string* lower,
			const std::string* upper) {
		// Also what ends the recursion if child links form a cycle.
		expect(visited.insert(offset).second, "node reached twice");
		Node node = tree.Load(offset);
		std::string at = " in the node at " + std::to_string(offset);
		for (size_t i = 0; i < node.keys.size(); i++) {
			// Keys must be above lower but may equal upper, matching how Find descends on an equal
			// key. A parent with keys "d" and "m" has children for keys up to "d", above "d" up to
			// "m", and above "m".
			const std::string* before = i > 0 ? &node.keys[i - 1] : lower;
			expect(before == nullptr || compare_keys(*before, node.keys[i]) < 0,
				"keys out of order" + at);
			expect(upper == nullptr || compare_keys(node.keys[i], *upper) <= 0,
				"key above its parent's key" + at);
		}
		if (levels.size() <= depth)
			levels.resize(depth + 1);
		// Children are visited from left to right, so each level lists its nodes in key order,
		// which the sibling check below depends on.
		levels[depth].push_back(offset);
		if (node.overflow == kNoNode) {
			expect(!node.keys.empty(), "empty leaf" + at);
			expect(leafDepth < 0 || leafDepth == int(depth),
				"leaves at different depths");
			leafDepth = int(depth);
			for (size_t i = 0; i < node.keys.size(); i++) {
				// Leaf values must be plain block numbers with the top two bits clear; this
				// excludes negative values as well.
				expect((uint64_t(node.values[i]) >> 62) == 0,
					"a duplicate link" + at);
				entries.push_back({node.keys[i], node.values[i]});
			}
			return;
		}
		expect(!node.keys.empty(), "inner node without keys" + at);
		for (size_t i = 0; i < node.keys.size(); i++) {
			// The bounds point into this call's node, which lives until the recursive calls
			// return.
			visit(node.values[i], depth + 1, i > 0 ? &node.keys[i - 1] : lower,
				&node.keys[i]);
		}
		visit(node.overflow, depth + 1, &node.keys.back(), upper);
	};
	visit(root, 0, nullptr, nullptr);

	// The file's first node-sized slot is the header, so 4096 bytes with 1024-byte nodes must
	// yield 3 visited nodes.
	expect(visited.size() == size / tree.nodeSize - 1, "unreachable nodes");
	for (const std::vector<int64_t>& level : levels) {
		for (size_t i = 0; i < level.size(); i++) {
			Node node = tree.Load(level[i]);
			expect(node.left == (i > 0 ? level[i - 1] : kNoNode),
				"left link of the node at " + std::to_string(level[i]));
			expect(node.right == (i + 1 < level.size() ? level[i + 1]
					: kNoNode),
				"right link of the node at " + std::to_string(level[i]));
		}
	}
	for (const TreeEntry& entry : entries) {
		expect(tree.Find(root, entry.key) == entry.value,
			"search for \"" + entry.key + "\" finds another value");
	}
	if (shape != nullptr) {
		shape->levels = int(levels.size());
		shape->nodes = visited.size();
		// Leaves share one depth and every inner node has a deeper child, so the last level
		// consists of the leaves.
		shape->leaves = levels.back().size();
	}
	return entries;
}


// Marks each block of a run as belonging to what. The run is validated first because its blocks
// index fOwners directly.
void
Image::_Claim(const Run& run, const std::string& what)
{
	ValidateRun(run);
	for (int64_t block = BlockOf(run); block < BlockOf(run) + run.length;
			block++) {
		expect(fOwners[block].empty(), "block " + std::to_string(block)
			+ " of " + what + " already belongs to " + fOwners[block]);
		fOwners[block] = what;
	}
}


void
Image::_ClaimStream(const Inode& inode, const std::string& what)
{
	StreamMap map = MapOf(inode);
	for (const std::vector<Run>* runs : {&map.direct, &map.indirect,
			&map.doubleIndirect, &map.mapBlocks}) {
		for (const Run& run : *runs)
			_Claim(run, what);
	}
}


// Adds everything below directory to found, with path empty for the root. The directory's own
// inode is already claimed by the caller; this call claims its stream.
void
Image::_ReadDirectoryInto(const Inode& directory, const std::string& path,
	std::map<std::string, FoundNode>& found)
{
	std::string what = path.empty() ? "/" : path;
	_ClaimStream(directory, what);
	bool sawSelf = false;
	bool sawParent = false;
	for (const TreeEntry& entry : ReadDirectory(directory)) {
		if (entry.key == "." || entry.key == "..") {
			bool self = entry.key == ".";
			(self ? sawSelf : sawParent) = true;
			// "." must lead to the directory's own inode and ".." to its parent's. Neither is
			// descended into.
			expect(entry.value == BlockOf(self ? directory.self
					: directory.parent), "\"" + entry.key + "\" in " + what);
			continue;
		}
		std::string child = path + "/" + entry.key;
		Inode inode = ReadInode(entry.value);
		// Claiming before descending makes an inode reached by a second entry fail here, which
		// also stops a loop of directories.
		_Claim(inode.self, child + " (inode)");
		expect(inode.parent == directory.self, "parent of " + child);
		expect(Name(inode) == entry.key, "inode name of " + child);

		// References into a std::map survive later insertions, so node stays usable while the
		// recursion adds to found.
		FoundNode& node = found[child];
		node.permissions = uint32_t(inode.mode) & 07777;
		node.block = inode.block;
		if ((inode.mode & 0x28004000) != 0) {
			expect((inode.mode & 0xf000) == 0x4000, "mode of " + child);
			node.kind = 'd';
			_ReadDirectoryInto(inode, child, found);
		} else if ((inode.mode & 0xf000) == 0xa000) {
			node.kind = 'l';
			node.longLink = (inode.flags & 0x40) != 0;
			// A short link has text where the stream fields would be, so there are no runs to
			// claim.
			if (node.longLink)
				_ClaimStream(inode, child);
			node.data = ReadLink(inode);
		} else {
			expect((inode.mode & 0xf000) == 0x8000, "mode of " + child);
			node.kind = 'f';
			_ClaimStream(inode, child);
			std::vector<uint8_t> data = ReadStream(inode);
			node.data.assign(data.begin(), data.end());
		}
	}
	expect(sawSelf && sawParent, "\".\" or \"..\" missing in " + what);
}


// The claims remain in fOwners, so this can succeed only once per Image; a second call would find
// the root inode already taken.
std::map<std::string, FoundNode>
Image::ReadTree()
{
	Inode root = ReadInode(BlockOf(fSuper.rootDir));
	expect(root.self == fSuper.rootDir, "root_dir differs from inode_num");
	expect(root.parent == root.self, "the root is not its own parent");
	expect((root.mode & 0xf000) == 0x4000, "the root is not a directory");
	_Claim(root.self, "/ (inode)");
	std::map<std::string, FoundNode> found;
	FoundNode& node = found[""];
	node.kind = 'd';
	node.permissions = uint32_t(root.mode) & 07777;
	node.block = root.block;
	// The root has no directory entry to compare its inode name with, so the name is handed to the
	// caller as data.
	node.data = Name(root);
	_ReadDirectoryInto(root, "", found);
	return found;
}


// Before ReadTree only block 0 has an owner, and blocks in use would be reported as free.
int64_t
Image::FirstNonZeroFreeBlock() const
{
	std::vector<uint8_t> zeros(fSuper.blockSize, 0);
	for (int64_t block = 0; block < fSuper.numBlocks; block++) {
		if (fOwners[block].empty()
			&& memcmp(Block(block), zeros.data(), zeros.size()) != 0)
			return block;
	}
	return -1;
}

}	// namespace bfs_check
