// BFS inodes and data streams: the inode check, the node of each kind of
// inode, reading through direct, indirect and double-indirect extents,
// refused extents, symbolic links and node names.

#include "directory.h"
#include "file.h"
#include "link.h"
#include "test.h"
#include "test_volume.h"
#include "volume.h"

using namespace bfs_test;

namespace {

// Writes inodes of chosen layouts into a volume in memory and checks what BFS::Stream and the
// nodes made from them give back. File contents follow pattern_byte, so check_read can tell from
// the position alone what each byte must be. Tests of damage alter the raw inode, its block map or
// the super block before the stream or node is made, and each table row gets a fresh VolumeFixture
// so that no damage carries over. FindBlockRun names the extent for a position or the cause of its
// refusal, while ReadAt gives the bytes it could get.
const int64 kRoot = VolumeFixture::kRoot;
const int64 kFile = VolumeFixture::kFile;


// Reads the stream in pieces of the given size from the start position and
// checks every byte against the pattern; gives the bytes read.
int64
check_read(const BFS::Stream& stream, off_t start, size_t pieceSize)
{
	uint8* buffer = (uint8*)malloc(pieceSize);
	off_t position = start;
	// length goes in as the wanted count and comes back as the count read. STATUS_OK with a length
	// of 0 is the end of the file and the normal way out.
	while (true) {
		size_t length = pieceSize;
		status_code status = stream.ReadAt(position, buffer, &length);
		if (status != STATUS_OK) {
			// The bytes checked so far are still returned, so the caller's comparison with the
			// expected size fails as well.
			test_fail(__FILE__, __LINE__, "read at %ld failed: %x",
				(long)position, (unsigned)status);
			break;
		}
		if (length == 0)
			break;
		for (size_t i = 0; i < length; i++) {
			if (buffer[i] != pattern_byte(position + i)) {
				test_fail(__FILE__, __LINE__,
					"byte %ld is %u instead of %u", (long)(position + i),
					buffer[i], pattern_byte(position + i));
				// The first wrong byte ends the check, so a misplaced block is reported once and
				// not for each of its bytes; -1 matches no expected size.
				free(buffer);
				return -1;
			}
		}
		position += length;
	}
	free(buffer);
	return position - start;
}

}	// namespace


TEST(BFSInode, Checks)
{
	// The fixture's 2048 blocks lie in 2 groups of 1024. A parent in group 2, equal to num_ags,
	// still passes, and 3 is refused. A size may reach 2048 * 1024 = 2097152 bytes exactly. The
	// busy row spoils the magic too, which shows that the not-ready flag is tested first.
	static const struct {
		const char* what;
		void (*change)(bfs_inode& inode);
		status_code status;
	} kCases[] = {
		{ "as written", [](bfs_inode&) {}, STATUS_OK },
		{ "not ready, whatever else",
			[](bfs_inode& i) { i.flags |= 0x20; i.magic1 = 0; }, STATUS_BUSY },
		{ "magic", [](bfs_inode& i) { i.magic1 ^= 1; }, STATUS_BAD_DATA },
		{ "not in use", [](bfs_inode& i) { i.flags &= ~1; },
			STATUS_BAD_DATA },
		{ "inode_num of two blocks",
			[](bfs_inode& i) { i.inode_num.length = 2; }, STATUS_BAD_DATA },
		{ "inode size other than the volume's",
			[](bfs_inode& i) { i.inode_size = 2048; }, STATUS_BAD_DATA },
		{ "parent in a negative group",
			[](bfs_inode& i) { i.parent.allocation_group = -1; },
			STATUS_BAD_DATA },
		{ "parent in group num_ags",
			[](bfs_inode& i) { i.parent.allocation_group = 2; }, STATUS_OK },
		{ "parent in group num_ags + 1",
			[](bfs_inode& i) { i.parent.allocation_group = 3; },
			STATUS_BAD_DATA },
		{ "parent start past the group",
			[](bfs_inode& i) { i.parent.start = 1025; }, STATUS_BAD_DATA },
		{ "parent of two blocks", [](bfs_inode& i) { i.parent.length = 2; },
			STATUS_BAD_DATA },
		{ "attributes in a bad group",
			[](bfs_inode& i) { i.attributes.allocation_group = 7; },
			STATUS_BAD_DATA },
		{ "attributes start past the group",
			[](bfs_inode& i) { i.attributes.start = 2000; }, STATUS_BAD_DATA },
		{ "attributes of any length",
			[](bfs_inode& i) { i.attributes.length = 9; }, STATUS_OK },
		// the fixture's volume holds 2048 blocks of 1 KiB
		{ "a negative size", [](bfs_inode& i) { i.data.size = -1; },
			STATUS_BAD_DATA },
		{ "the most negative size",
			[](bfs_inode& i) { i.data.size = INT64_MIN; }, STATUS_BAD_DATA },
		{ "the size of the volume",
			[](bfs_inode& i) { i.data.size = 2048 * 1024; }, STATUS_OK },
		{ "a size one byte beyond the volume",
			[](bfs_inode& i) { i.data.size = 2048 * 1024 + 1; },
			STATUS_BAD_DATA },
		{ "the largest size", [](bfs_inode& i) { i.data.size = INT64_MAX; },
			STATUS_BAD_DATA },
		{ "a directory of negative size",
			[](bfs_inode& i) { i.mode = kDirectoryMode; i.data.size = -1; },
			STATUS_BAD_DATA },
		{ "a long link of negative size",
			[](bfs_inode& i) {
				// With the long-link flag the data area holds a real stream, so its size is
				// checked like a file's.
				i.mode = kLinkMode;
				i.flags |= BFS::kInodeLongSymlink;
				i.data.size = -1;
			}, STATUS_BAD_DATA },
		// its text lies where the size would be
		{ "a short link whose text reads as a negative size",
			[](bfs_inode& i) {
				i.mode = kLinkMode;
				// Without the long-link flag these bytes are text and the size rule must leave
				// them alone. The last byte ends the text.
				memset(&i.data, 0xff, sizeof(i.data) - 1);
				((uint8*)&i.data)[sizeof(i.data) - 1] = 0;
			}, STATUS_OK },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		fixture.image.WriteFile(kFile, kRoot, "file",
			kSmallFile, 10);
		kCases[i].change(*fixture.image.Inode(kFile));
		EXPECT_EQ(fixture.Stream().InitCheck(), kCases[i].status);
		Node* node = fixture.NodeAt();
		// A node is made only when the check passes, so a busy inode gives none either.
		EXPECT_EQ(node != NULL, kCases[i].status == STATUS_OK);
		if (node != NULL)
			node->Release();
	}
	test_clear_context();

	VolumeFixture fixture;
	fixture.image.WriteFile(kFile, kRoot, "file", kSmallFile, 10);
	fixture.image.Inode(kFile)->data.size = -5;
	size_t log = debug_log_position();
	EXPECT_TRUE(fixture.NodeAt() == NULL);
	EXPECT_TRUE(log_contains_since(log,
		"bfs: inode 2 has an impossible size -5\n"));
}


TEST(BFSInode, NodeOfEachKind)
{
	static const struct {
		int32 mode;
		int32 type;
	} kCases[] = {
		{ kFileMode, S_IFREG },
		{ kLinkMode, S_IFLNK },
		{ kDirectoryMode, S_IFDIR },
		{ 0x08000000 | 0644, S_IFDIR },		// attribute directory
		{ 0x20000000 | 0x01000000 | 0644, S_IFDIR },	// index directory
		{ 0x1000 | 0644, S_IFREG },			// anything else reads as a file
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("mode %x", (unsigned)kCases[i].mode);
		VolumeFixture fixture;
		// The link mode goes through WriteFile as well, since only type and inode number are
		// looked at here.
		if ((kCases[i].mode & BFS::kAnyDirectoryMode) != 0) {
			fixture.image.WriteDirectory(kFile, kRoot, "dir",
				NULL, 0, kDefaultTree, kCases[i].mode);
		} else {
			fixture.image.WriteFile(kFile, kRoot, "node",
				kSmallFile, 10, kCases[i].mode);
		}
		Node* node = fixture.NodeAt();
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(node->Type(), kCases[i].type);
		EXPECT_EQ(node->Inode(), kFile);
		node->Release();
	}
	test_clear_context();

	// inode numbers off the volume or of blocks without an inode give none
	VolumeFixture fixture;
	// Block 2048 is the first past the volume. 1 << 62 times the block size of 1024 does not fit
	// in 64 bits, so a byte offset computed without a range check could wrap round to 0.
	const int64 kNoInode[] = { -1, 0, 3, 2048, (int64)1 << 62, INT64_MIN };
	for (size_t i = 0; i < TEST_CASE_COUNT(kNoInode); i++)
		EXPECT_TRUE(fixture.NodeAt(kNoInode[i]) == NULL);
}


// Every layout is read whole, in pieces that cross the extents at odd
// places, and from odd positions; the sizes end inside a block.
TEST(BFSStream, ReadsEveryRange)
{
	// A layout gives the number of runs and the blocks in each, for the direct, indirect and
	// double-indirect ranges in turn. A block_run takes 8 bytes, so a 1024-byte block holds 128:
	// 300 indirect runs need three blocks, and 140 double-indirect runs go 12 past the first
	// array. shortBy is taken off the mapped bytes; 1023 leaves a single byte in the last block.
	static const struct {
		uint32 blockSize;
		StreamLayout layout;
		int64 shortBy;
	} kCases[] = {
		{ 1024, { 1, 1, 0, 0, 0, 0 }, 100 },
		{ 1024, { 12, 3, 0, 0, 0, 0 }, 1 },
		{ 1024, { 12, 1, 5, 2, 0, 0 }, 17 },
		// more runs than one indirect block holds
		{ 1024, { 4, 1, 300, 1, 0, 0 }, 1023 },
		// double-indirect runs of one block: past the first array
		{ 1024, { 2, 2, 3, 1, 140, 1 }, 100 },
		// runs of two blocks; 256 runs fill the first array
		{ 1024, { 1, 1, 1, 1, 260, 2 }, 1500 },
		{ 4096, { 12, 2, 40, 3, 20, 4 }, 4000 },
		{ 2048, { 3, 1, 0, 0, 0, 0 }, 0 },
	};
	// The first size is larger than any file here, the largest mapping 224 * 4096 = 917504 bytes,
	// so it reads everything in one call. The others fall across block edges.
	static const size_t kPieces[] = { 1 << 20, 1000, 4097, 333 };

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		uint32 blockSize = kCases[i].blockSize;
		VolumeFixture fixture(blockSize, (8 << 20) / blockSize, 11);
		// WriteFile returns the bytes its runs cover, so the final size can be set only
		// afterwards.
		int64 covered = fixture.image.WriteFile(kFile,
			kRoot, "file", kCases[i].layout, 1);
		int64 size = covered - kCases[i].shortBy;
		fixture.image.Inode(kFile)->data.size = size;
		BFS::Stream stream = fixture.Stream();

		for (size_t p = 0; p < TEST_CASE_COUNT(kPieces); p++) {
			test_set_context("layout %zu, pieces of %zu", i, kPieces[p]);
			EXPECT_EQ(check_read(stream, 0, kPieces[p]), size);
		}
		const off_t kStarts[] = { 1, 1023, 5000, size / 2, size - 1 };
		for (size_t s = 0; s < TEST_CASE_COUNT(kStarts); s++) {
			// The first layout has just 1024 - 100 = 924 bytes, so the starts 1023 and 5000 lie
			// past its end.
			if (kStarts[s] >= size)
				continue;
			test_set_context("layout %zu, from %ld", i, (long)kStarts[s]);
			EXPECT_EQ(check_read(stream, kStarts[s], 777),
				size - kStarts[s]);
		}

		// each extent begins where the one before it ends
		test_set_context("layout %zu, extents", i);
		off_t end = 0;
		off_t start = 0;
		// offset is where the found run begins in the file. With runs of 3 blocks of 1024 bytes,
		// positions 0, 1024 and 2048 must all give 0, and 3072 must give 3072. Requiring each new
		// run to start at the old end rules out gaps and overlaps.
		for (off_t position = 0; position < size;
				position += kCases[i].blockSize) {
			block_run run;
			off_t offset;
			ASSERT_EQ(stream.FindBlockRun(position, run, offset), STATUS_OK);
			if (position >= end) {
				EXPECT_EQ(offset, end);
				start = offset;
				end = offset + (off_t)run.length * kCases[i].blockSize;
			} else
				EXPECT_EQ(offset, start);
		}
	}
	test_clear_context();
}


// A pass over the file reads each extent once and each block of its block
// map once, however many extents the map holds.
TEST(BFSStream, ReadsEachMapBlockOncePerPass)
{
	static const struct {
		StreamLayout layout;
		int32 mapBlocks;	// blocks of the indirect and double-indirect maps
	} kCases[] = {
		{ { 4, 1, 300, 1, 0, 0 }, 3 },
		{ { 1, 1, 1, 1, 260, 2 }, 1 + 2 + 5 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("layout %zu", i);
		const StreamLayout& layout = kCases[i].layout;
		VolumeFixture fixture(1024, (8 << 20) / 1024, 11);
		int64 size = fixture.image.WriteFile(kFile, kRoot, "file", layout,
			1);
		fixture.image.Inode(kFile)->data.size = size;
		BFS::Stream stream = fixture.Stream();
		int32 before = fixture.DeviceReads();
		// One piece holds the whole file, so no extent is split over several reads, which the
		// limit below does not allow for.
		EXPECT_EQ(check_read(stream, 0, 1 << 20), size);
		int32 extents = layout.directRuns + layout.indirectRuns
			+ layout.doubleIndirectRuns;
		// An upper limit, counted from after the stream was made: the first layout has 304 extents
		// and 3 map blocks, so 307 reads at most. Fetching the map again for each extent would
		// exceed it.
		EXPECT_LE(fixture.DeviceReads() - before,
			extents + kCases[i].mapBlocks);
	}
	test_clear_context();
}


TEST(BFSStream, EdgesOfTheFile)
{
	VolumeFixture fixture;
	fixture.image.WriteFile(kFile, kRoot, "file", kSmallFile,
		5000);
	BFS::Stream stream = fixture.Stream();
	uint8 buffer[3000];

	// up to the size only, from an unaligned position inside the last block
	size_t length = sizeof(buffer);
	// 4500 + 3000 goes past the end, so length is cut to 5000 - 4500 = 500.
	EXPECT_EQ(stream.ReadAt(4500, buffer, &length), STATUS_OK);
	EXPECT_EQ(length, 500);
	EXPECT_EQ(buffer[499], pattern_byte(4999));

	length = 10;
	// At the end or beyond it a read succeeds with no bytes, while a negative position is an error
	// that leaves length as it was.
	EXPECT_EQ(stream.ReadAt(5000, buffer, &length), STATUS_OK);
	EXPECT_EQ(length, 0);
	length = 10;
	EXPECT_EQ(stream.ReadAt(1 << 30, buffer, &length), STATUS_OK);
	EXPECT_EQ(length, 0);
	length = 10;
	EXPECT_EQ(stream.ReadAt(-1, buffer, &length), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(length, 10);

	length = 0;
	EXPECT_EQ(stream.ReadAt(100, buffer, &length), STATUS_OK);
	EXPECT_EQ(length, 0);

	// a request of the largest count is cut at the size
	Node* node = fixture.NodeAt();
	ASSERT_TRUE(node != NULL);
	// 4999 + SIZE_MAX would wrap around, so the count has to be limited by what is left of the
	// file. The node's ReadAt returns the count itself instead of a status.
	EXPECT_EQ(node->ReadAt(NULL, 4999, buffer, SIZE_MAX), 1);
	EXPECT_EQ(node->Size(), 5000);
	EXPECT_EQ(node->WriteAt(NULL, 0, buffer, 1), STATUS_READ_ONLY);
	node->Release();
}


// Damaged block maps: each read fails with STATUS_INVALID_ARGUMENT (or
// returns what it got before the damage), and FindBlockRun names the cause.
TEST(BFSStream, RefusedExtents)
{
	// position and findStatus belong to FindBlockRun; bytesBefore is what a read from 0 delivers
	// before it meets the damage.
	static const struct {
		const char* what;
		StreamLayout layout;
		void (*change)(TestVolume& image, BFS::data_stream& data);
		off_t position;
		status_code findStatus;
		size_t bytesBefore;
	} kCases[] = {
		{ "an empty direct run before max_direct_range",
			{ 3, 1, 0, 0, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) {
				memset(&d.direct[1], 0, sizeof(block_run));
			}, 1024, STATUS_NO_SUCH_ENTRY, 1024 },
		{ "twelve direct runs that end before the size",
			{ 12, 1, 0, 0, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) {
				// The twelve runs map 12 * 1024 = 12288 bytes while the range claims 1 MiB, so
				// position 12288 counts as direct but has no run.
				d.max_direct_range = 1 << 20;
				d.size = 1 << 20;
			}, 12 * 1024, STATUS_NO_SUCH_ENTRY, 12 * 1024 },
		{ "a direct run of length 0, passed over", { 2, 1, 0, 0, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) { d.direct[1].length = 0; },
			1024, STATUS_NO_SUCH_ENTRY, 1024 },
		{ "a run past its group", { 2, 1, 0, 0, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) { d.direct[0].start = 1024; },
			0, STATUS_BAD_DATA, 0 },
		{ "a run in the group num_ags, past the volume", { 2, 1, 0, 0, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) {
				// Group 2 would start at block 2 * 1024 = 2048, just past the last block.
				d.direct[1].allocation_group = 2;
			}, 1024, STATUS_BAD_DATA, 1024 },
		{ "a run that ends past the volume", { 2, 1, 0, 0, 0, 0 },
			[](TestVolume& image, BFS::data_stream& d) {
				// The run covers blocks 1024 + 1020 = 2044 to 2047. It fits into its group, so
				// only the lowered block count can refuse it. The ranges grow to 1 + 4 = 5 blocks
				// to take it in.
				image.SuperBlock().num_blocks = 2046;
				d.direct[1].allocation_group = 1;
				d.direct[1].start = 1020;
				d.direct[1].length = 4;
				d.max_direct_range = 5 * 1024;
				d.size = 5 * 1024;
			}, 1024, STATUS_BAD_DATA, 1024 },
		{ "an indirect list off the volume", { 1, 1, 3, 1, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) {
				d.indirect.allocation_group = 2;
			}, 1024, STATUS_IO_ERROR, 1024 },
		{ "an indirect list of an invalid run", { 1, 1, 3, 1, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) { d.indirect.start = 5000; },
			1024, STATUS_BAD_DATA, 1024 },
		{ "no indirect list for the indirect range", { 1, 1, 0, 0, 0, 0 },
			[](TestVolume&, BFS::data_stream& d) { d.size = 5000; },
			1024, STATUS_ERROR, 1024 },
		{ "an indirect range of 0-block runs", { 1, 1, 3, 1, 0, 0 },
			[](TestVolume& image, BFS::data_stream& d) {
				block_run* runs = (block_run*)image.Block(
					image.ToBlock(d.indirect));
				for (int i = 0; i < 3; i++)
					runs[i].length = 0;
			}, 1024, STATUS_ERROR, 1024 },
		{ "a double-indirect run of no blocks", { 1, 1, 1, 1, 3, 1 },
			[](TestVolume&, BFS::data_stream& d) {
				d.double_indirect.length = 0;
			}, 2048, STATUS_BAD_DATA, 2048 },
		{ "a position past the double-indirect array", { 1, 1, 1, 1, 3, 1 },
			[](TestVolume&, BFS::data_stream& d) {
				// Only 1 + 1 + 3 = 5 blocks are mapped. The raised size puts the position inside
				// the file, so it is the map that has to refuse it.
				d.size = (off_t)1 << 40;
			}, (off_t)1 << 39, STATUS_BAD_DATA, 5 * 1024 },
		{ "an empty second-level array", { 1, 1, 1, 1, 3, 1 },
			[](TestVolume& image, BFS::data_stream& d) {
				block_run* arrays = (block_run*)image.Block(
					image.ToBlock(d.double_indirect));
				memset(&arrays[0], 0, sizeof(block_run));
			}, 2048, STATUS_BAD_DATA, 2048 },
		{ "a data run shorter than the array's", { 1, 1, 1, 1, 3, 2 },
			[](TestVolume& image, BFS::data_stream& d) {
				block_run* arrays = (block_run*)image.Block(
					image.ToBlock(d.double_indirect));
				block_run* runs = (block_run*)image.Block(
					image.ToBlock(arrays[0]));
				// The double-indirect range starts at 2048 with runs of 2 blocks, so run 1 should
				// cover 4096 to 6143. Cut to one block it ends at 5120, which is the position
				// asked for.
				runs[1].length = 1;
			}, 2048 + 3 * 1024, STATUS_BAD_DATA, 2048 + 2048 + 1024 },
		{ "ranges that overflow", { 1, 1, 1, 1, 3, 1 },
			[](TestVolume&, BFS::data_stream& d) {
				// 2048 - (INT64_MIN + 10) is more than 64 bits can hold, so the offset into the
				// double-indirect range cannot be had by plain subtraction. The direct block is
				// still read.
				d.max_indirect_range = INT64_MIN + 10;
				d.size = INT64_MAX;
			}, 2048, STATUS_BAD_DATA, 1024 },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		fixture.image.WriteFile(kFile, kRoot, "file",
			kCases[i].layout, 1);
		BFS::data_stream& data = fixture.image.Inode(kFile)->data;
		// Set before the change is applied, so that a row can put in a size of its own.
		data.size = data.max_double_indirect_range > 0
			? data.max_double_indirect_range : data.max_indirect_range;
		kCases[i].change(fixture.image, data);
		BFS::Stream stream = fixture.Stream();

		block_run run;
		off_t offset;
		EXPECT_EQ(stream.FindBlockRun(kCases[i].position, run, offset),
			kCases[i].findStatus);

		// one read from the start runs into the damage
		static uint8 buffer[64 * 1024];
		size_t length = sizeof(buffer);
		status_code status = stream.ReadAt(0, buffer, &length);
		// ReadAt folds the different causes into one status. An error is expected when both the
		// file and the buffer go on past the good bytes, and length then counts just those.
		EXPECT_EQ(status, kCases[i].bytesBefore < (size_t)data.size
			&& kCases[i].bytesBefore < sizeof(buffer)
				? STATUS_INVALID_ARGUMENT : STATUS_OK);
		if (status != STATUS_OK)
			EXPECT_EQ(length, kCases[i].bytesBefore);
		for (size_t b = 0; b < length && b < kCases[i].bytesBefore; b++)
			ASSERT_EQ(buffer[b], pattern_byte(b));
	}
	test_clear_context();
}


TEST(BFSLink, ShortAndLongLinks)
{
	// The running alphabet shows up a part read from the wrong place. fullTarget is the longest
	// text that still has its terminator inside the 144-byte field: 143 + 1.
	char longTarget[700];
	for (size_t i = 0; i < sizeof(longTarget) - 1; i++)
		longTarget[i] = 'a' + i % 26;
	longTarget[sizeof(longTarget) - 1] = '\0';
	char fullTarget[144];
	memset(fullTarget, 'z', sizeof(fullTarget) - 1);
	fullTarget[sizeof(fullTarget) - 1] = '\0';

	// bufferSize includes the terminator, so 6 bytes leave room for 5 characters. A target that is
	// cut still counts as success.
	static const struct {
		const char* what;
		const char* target;
		size_t bufferSize;
		size_t expectedLength;
	} kCases[] = {
		{ "short", "../system/kernel", 1024, 16 },
		{ "short, cut", "../system/kernel", 6, 5 },
		{ "short, 143 bytes", fullTarget, 1024, 143 },
		{ "long", longTarget, 1024, 699 },
		{ "long, cut", longTarget, 100, 99 },
		{ "long, one byte", longTarget, 2, 1 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		fixture.image.WriteLink(kFile, kRoot, "link",
			kCases[i].target);
		Node* node = fixture.NodeAt();
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(node->Type(), S_IFLNK);
		// The size is that of the whole target, also in the rows where ReadLink cuts it.
		EXPECT_EQ(node->Size(), (off_t)strlen(kCases[i].target));

		char buffer[1024];
		memset(buffer, 0x55, sizeof(buffer));
		EXPECT_EQ(node->ReadLink(buffer, kCases[i].bufferSize), STATUS_OK);
		EXPECT_EQ(strlen(buffer), kCases[i].expectedLength);
		EXPECT_EQ(strncmp(buffer, kCases[i].target, kCases[i].expectedLength),
			0);
		EXPECT_EQ(node->ReadLink(buffer, 0), STATUS_INVALID_ARGUMENT);
		EXPECT_EQ(node->ReadAt(NULL, 0, buffer, 10), STATUS_NOT_ALLOWED);
		EXPECT_EQ(node->WriteAt(NULL, 0, buffer, 10), STATUS_NOT_ALLOWED);
		node->Release();
	}
	test_clear_context();

	// a short text that fills its whole field has no terminator there
	VolumeFixture fixture;
	fixture.image.WriteLink(kFile, kRoot, "link", "x");
	// ReadLink has to stop at the field's 144 bytes and add the terminator itself; looking for a
	// zero byte would run on into what follows in the inode.
	memset(&fixture.image.Inode(kFile)->data, 'q', 144);
	Node* node = fixture.NodeAt();
	ASSERT_TRUE(node != NULL);
	char buffer[300];
	EXPECT_EQ(node->ReadLink(buffer, sizeof(buffer)), STATUS_OK);
	EXPECT_EQ(strlen(buffer), 144);
	EXPECT_EQ(node->Size(), 144);
	node->Release();
}


TEST(BFSNames, FromTheSmallDataArea)
{
	// The small data area starts at byte 232 of the inode. An item has its name size at offset 4,
	// its data size at 6 and its name at 8, and takes 12 bytes besides name and data: 12 + 4 + 24
	// = 40. The next item is found from these sizes, so they must match the distance moved.
	static const struct {
		const char* what;
		void (*change)(uint8* inode);
		status_code status;
		const char* name;
	} kCases[] = {
		{ "as written", [](uint8*) {}, STATUS_OK, "kernel_x86_64" },
		{ "after other items",
			[](uint8* inode) {
				// two items of 40 and 30 bytes, then the name item
				memmove(inode + 232 + 70, inode + 232, 40);
				memset(inode + 232, 0, 70);
				uint16 sizes[] = { 4, 24, 2, 16 };
				memcpy(inode + 232 + 4, sizes, 4);
				memcpy(inode + 232 + 40 + 4, sizes + 2, 4);
			}, STATUS_OK, "kernel_x86_64" },
		{ "an item of another name first",
			[](uint8* inode) {
				// Source and target overlap, 40 bytes moved by 20, which needs memmove. The new
				// item takes 12 + 1 + 7 = 20 bytes; its name is as long as the name item's but has
				// another value, so comparing lengths alone would pick the wrong one.
				memmove(inode + 232 + 20, inode + 232, 40);
				memset(inode + 232, 0, 20);
				uint16 sizes[] = { 1, 7 };
				memcpy(inode + 232 + 4, sizes, 4);
				inode[232 + 8] = 0x14;
			}, STATUS_OK, "kernel_x86_64" },
		{ "no name item",
			[](uint8* inode) { inode[232 + 8] = 0x12; }, STATUS_ERROR, NULL },
		{ "an empty area", [](uint8* inode) { memset(inode + 232, 0, 40); },
			STATUS_ERROR, NULL },
		{ "a name that runs past the inode",
			[](uint8* inode) {
				// 232 + 1000 lies past the inode's 1024 bytes, so the name is refused instead of
				// being read from beyond it.
				uint16 dataSize = 1000;
				memcpy(inode + 232 + 6, &dataSize, 2);
			}, STATUS_ERROR, NULL },
		{ "items up to the end of the inode",
			[](uint8* inode) {
				// one item spanning all but the last 8 bytes, then a header
				// whose name would lie past the end
				uint16 sizes[] = { 2, 1024 - 232 - 8 - 14 };
				// The first item takes 12 + 2 + 770 = 784 bytes and ends at 232 + 784 = 1016. The
				// header after it fills the last 8 bytes exactly, so its name would start at 1024.
				memcpy(inode + 232 + 4, sizes, 4);
				uint16 last[] = { 1, 200 };
				memcpy(inode + 1024 - 8 + 4, last, 4);
			}, STATUS_ERROR, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		fixture.image.WriteFile(kFile, kRoot, "kernel_x86_64",
			kSmallFile, 10);
		kCases[i].change(fixture.image.Block(kFile));
		Node* node = fixture.NodeAt();
		// The node is made in all rows: a missing or broken name fails GetName, not the inode
		// check.
		ASSERT_TRUE(node != NULL);
		char name[256];
		EXPECT_EQ(node->GetName(name, sizeof(name)), kCases[i].status);
		if (kCases[i].name != NULL) {
			EXPECT_STREQ(name, kCases[i].name);
			// Seven bytes hold "kernel" and the terminator. GetName cuts the longer name and still
			// returns STATUS_OK.
			char shortName[7];
			EXPECT_EQ(node->GetName(shortName, sizeof(shortName)), STATUS_OK);
			EXPECT_STREQ(shortName, "kernel");
		}
		node->Release();
	}
	test_clear_context();

	// a directory other than the root is named from its inode as well
	VolumeFixture fixture;
	fixture.image.WriteDirectory(kFile, kRoot, "system",
		NULL, 0);
	Node* directory = fixture.NodeAt();
	ASSERT_TRUE(directory != NULL);
	char name[32];
	EXPECT_EQ(directory->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "system");
	directory->Release();
}
