// Volumes made by mkbfs, read back with the tests' own reader.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bfs_reader.h"
#include "test_files.h"

using bfs_check::FoundNode;
using bfs_check::Image;

namespace {

// Runs mkbfs on source trees built on the spot and compares what Image reads back with what
// SourceTree recorded while making them. A VolumeCase passes through mkbfs_arguments to become the
// command line and through case_name to become the test's suffix. The source tree must be complete
// before mkbfs runs, and the root's expected data, which holds the volume name, must be set by the
// test before whole trees are compared. The last two tests use fixed arguments instead, for an
// explicit size and for a volume inside a larger image.
struct VolumeCase {
	uint32_t blockSize;
	bool fragment;
};


// gtest needs each suffix unique within its suite and free of punctuation such as a dash, so the
// parts are joined by an underscore: {1024, true} gives "1024_fragmented".
std::string
case_name(const testing::TestParamInfo<VolumeCase>& info)
{
	return std::to_string(info.param.blockSize)
		+ (info.param.fragment ? "_fragmented" : "_contiguous");
}


std::vector<std::string>
mkbfs_arguments(const VolumeCase& volume, const std::string& source,
	const std::string& image)
{
	std::vector<std::string> arguments = {"--block-size",
		std::to_string(volume.blockSize)};
	if (volume.fragment)
		arguments.push_back("--fragment");
	// The source comes before the image, and both come last, so a caller can add options at the
	// front.
	arguments.push_back(source);
	arguments.push_back(image);
	return arguments;
}


int64_t
file_size(const std::string& path)
{
	struct stat status;
	// A file that cannot be examined gives -1, which no volume size equals, where 0 could pass for
	// an empty image.
	return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}


class MkbfsVolume : public testing::TestWithParam<VolumeCase> {
};

class MkbfsLargeDirectory : public MkbfsVolume {
};

class MkbfsFragmentedFile : public MkbfsVolume {
};

}	// namespace


TEST_P(MkbfsVolume, HoldsTheSourceTree)
{
	const VolumeCase volume = GetParam();
	const uint32_t blockSize = volume.blockSize;
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source", 0750);
	tree.File("empty", "");
	tree.File("one-byte", "x", 0600);
	tree.File("one-block", pattern_bytes(blockSize, 1));
	tree.File("block-and-a-byte", pattern_bytes(blockSize + 1, 2), 04755);
	// fragmented, more than the twelve direct runs hold
	tree.File("forty-blocks", pattern_bytes(40 * blockSize + 17, 3));
	tree.Directory("sub", 0700);
	tree.Directory("sub/deeper");
	tree.File("sub/deeper/leaf.txt", "leaf\n");
	tree.Directory("sub/empty");
	// the longest link text the inode holds, and the shortest it does not
	tree.Symlink("short-link", std::string(143, 's'));
	tree.Symlink("long-link", std::string(144, 'l'));
	tree.Symlink("sub/relative", "../one-byte");
	tree.Symlink("very-long-link", "/" + std::string(3000, 'v'));
	tree.File(std::string(255, 'n'), "the longest name");
	// order traps: a prefix sorts first, bytes compare unsigned
	tree.File("ab", "1");
	tree.File("abc", "2");
	tree.File("B", "3");
	tree.File("\xc3\xa9t\xc3\xa9", "4");
	tree.File("a b", "5");
	tree.Expected()[""].data = "Test Volume";

	std::string imagePath = scratch / "image";
	std::vector<std::string> arguments = mkbfs_arguments(volume, tree.Root(),
		imagePath);
	arguments.insert(arguments.begin(), {"--name", "Test Volume"});
	CommandResult result = run_mkbfs(arguments);
	ASSERT_EQ(result.exitStatus, 0) << result.errors;
	EXPECT_EQ(result.errors, "");

	Image image(imagePath);
	EXPECT_EQ(image.Super().name, "Test Volume");
	EXPECT_EQ(image.Super().blockSize, blockSize);
	EXPECT_EQ(file_size(imagePath),
		image.Super().numBlocks * int64_t(blockSize));
	std::map<std::string, FoundNode> found = image.ReadTree();
	expect_same_tree(found, tree.Expected());
	EXPECT_EQ(image.FirstNonZeroFreeBlock(), -1);

	bfs_check::StreamMap map = image.MapOf(
		image.ReadInode(found["/forty-blocks"].block));
	// The file takes 41 blocks, the last for 17 bytes. Contiguous, one run covers them;
	// fragmented, they must fill all twelve direct runs and go on into the indirect range.
	if (volume.fragment) {
		EXPECT_EQ(map.direct.size(), 12u);
		EXPECT_FALSE(map.indirect.empty());
	} else {
		EXPECT_EQ(map.direct.size(), 1u);
		EXPECT_TRUE(map.indirect.empty());
	}
}


TEST_P(MkbfsLargeDirectory, GetsSeveralLevels)
{
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	tree.Directory("many");
	const int kEntries = 5000;
	for (int i = 0; i < kEntries; i++) {
		// 7919 and 5000 have no common factor, so the product modulo 5000 gives each number once:
		// 0, 2919, 838 and so on. No name repeats, and the largest product, 4999 * 7919, still
		// fits an int. The 28-byte names add up to 140000 bytes of keys, which spreads them over
		// many tree nodes.
		char name[64];
		// reversed digits, so that creation order is not the key order
		snprintf(name, sizeof(name), "many/entry-%05d-of-the-directory",
			(i * 7919) % kEntries);
		tree.File(name, i % 100 == 0 ? std::to_string(i) : "");
	}
	tree.Expected()[""].data = "untitled";

	std::string imagePath = scratch / "image";
	CommandResult result = run_mkbfs(mkbfs_arguments(GetParam(), tree.Root(),
		imagePath));
	ASSERT_EQ(result.exitStatus, 0) << result.errors;

	Image image(imagePath);
	std::map<std::string, FoundNode> found = image.ReadTree();
	expect_same_tree(found, tree.Expected());
	bfs_check::TreeShape shape;
	std::vector<bfs_check::TreeEntry> entries = image.ReadDirectory(
		image.ReadInode(found["/many"].block), &shape);
	// The two extra entries are "." and "..", which BFS stores in the directory's tree like the
	// others.
	EXPECT_EQ(entries.size(), size_t(kEntries) + 2);
	// a root of 1024 bytes cannot point to enough leaves for two levels
	EXPECT_GE(shape.levels, 3);
}


TEST_P(MkbfsFragmentedFile, ReachesTheDoubleIndirectRange)
{
	const uint32_t blockSize = GetParam().blockSize;
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	const size_t kSize = 64 << 20;
	tree.File("big", pattern_bytes(kSize, 4));
	tree.Expected()[""].data = "untitled";

	std::string imagePath = scratch / "image";
	CommandResult result = run_mkbfs(mkbfs_arguments(GetParam(), tree.Root(),
		imagePath));
	ASSERT_EQ(result.exitStatus, 0) << result.errors;

	Image image(imagePath);
	std::map<std::string, FoundNode> found = image.ReadTree();
	expect_same_tree(found, tree.Expected());
	bfs_check::Inode inode = image.ReadInode(found["/big"].block);
	// Both fields are end positions counted from the start of the file, so the double-indirect
	// range has data only if its end lies beyond the indirect one.
	EXPECT_GT(inode.stream.maxDoubleIndirectRange, inode.stream.maxIndirectRange);
	bfs_check::StreamMap map = image.MapOf(inode);
	ASSERT_FALSE(map.doubleIndirect.empty());

	// many small extents, none continuing where the one before it ended
	std::vector<bfs_check::Run> extents = map.direct;
	// Joined in file order, so that the loop also compares the last run of one range with the
	// first of the next.
	extents.insert(extents.end(), map.indirect.begin(), map.indirect.end());
	extents.insert(extents.end(), map.doubleIndirect.begin(),
		map.doubleIndirect.end());
	// An average of at most eight blocks an extent: 8192 extents or more at 1024-byte blocks, 1024
	// or more at 8192.
	EXPECT_GE(extents.size(), kSize / (8 * blockSize));
	for (size_t i = 1; i < extents.size(); i++) {
		ASSERT_NE(image.BlockOf(extents[i - 1]) + extents[i - 1].length,
			image.BlockOf(extents[i])) << "extent " << i;
	}
}


INSTANTIATE_TEST_SUITE_P(BlockSizes, MkbfsVolume, testing::Values(
		VolumeCase{1024, false}, VolumeCase{2048, false},
		VolumeCase{4096, false}, VolumeCase{8192, false},
		VolumeCase{1024, true}, VolumeCase{2048, true},
		VolumeCase{4096, true}, VolumeCase{8192, true}),
	case_name);

INSTANTIATE_TEST_SUITE_P(BlockSizes, MkbfsLargeDirectory, testing::Values(
		VolumeCase{1024, false}, VolumeCase{8192, true}),
	case_name);

// Only fragmented cases: laid out contiguously, the file would not need the double-indirect range
// that the test requires.
INSTANTIATE_TEST_SUITE_P(BlockSizes, MkbfsFragmentedFile, testing::Values(
		VolumeCase{1024, true}, VolumeCase{2048, true},
		VolumeCase{4096, true}, VolumeCase{8192, true}),
	case_name);


TEST(MkbfsImage, SizeOptionSetsTheVolumeSize)
{
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	tree.File("file", pattern_bytes(10000, 5));

	struct {
		const char* size;
		// The first case gives 244 blocks and drops 576 bytes; the last gives 262144.
		int64_t blocks;
	} kCases[] = {
		{"1000000", 1000000 / 4096},	// rounded down to whole blocks
		{"40K", 10},
		{"1G", (1 << 30) / 4096},		// more than one allocation group
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.size);
		// The same path each time, so later runs replace an existing image that is first larger,
		// then smaller than the new one; the size check shows that nothing of the old length
		// remains.
		std::string imagePath = scratch / "image";
		CommandResult result = run_mkbfs({"--block-size", "4096", "--size",
			testCase.size, tree.Root(), imagePath});
		ASSERT_EQ(result.exitStatus, 0) << result.errors;
		Image image(imagePath);
		EXPECT_EQ(image.Super().numBlocks, testCase.blocks);
		EXPECT_EQ(file_size(imagePath), testCase.blocks * 4096);
		EXPECT_EQ(image.ReadTree().at("/file").data, pattern_bytes(10000, 5));
	}
}


TEST(MkbfsImage, WritesIntoADiskImageAtTheOffset)
{
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	tree.File("kernel", pattern_bytes(300000, 6));
	tree.Directory("system");
	tree.Symlink("system/link", "../kernel");
	tree.Expected()[""].data = "Disk Volume";

	// stands for a partitioned disk: what lies outside the volume must stay
	const int64_t kImageSize = 8 << 20;
	const int64_t kOffset = 1 << 20;
	const int64_t kVolumeSize = 4 << 20;
	std::string disk = pattern_bytes(kImageSize, 7);
	std::string imagePath = scratch / "disk.img";
	write_whole_file(imagePath, disk);

	CommandResult result = run_mkbfs({"--partition-offset",
		std::to_string(kOffset), "--size", "4M", "--name", "Disk Volume",
		tree.Root(), imagePath});
	ASSERT_EQ(result.exitStatus, 0) << result.errors;

	std::string after = read_whole_file(imagePath);
	ASSERT_EQ(after.size(), disk.size());
	EXPECT_TRUE(after.compare(0, kOffset, disk, 0, kOffset) == 0);
	// The volume covers 1 MiB to 5 MiB, which leaves 3 MiB of the pattern behind it to compare.
	int64_t end = kOffset + kVolumeSize;
	EXPECT_TRUE(after.compare(end, kImageSize - end, disk, end,
		kImageSize - end) == 0);

	Image image(imagePath, kOffset);
	EXPECT_EQ(image.Super().numBlocks * image.Super().blockSize, kVolumeSize);
	expect_same_tree(image.ReadTree(), tree.Expected());
	// nothing of the old contents is left inside the volume
	EXPECT_EQ(image.FirstNonZeroFreeBlock(), -1);
}
