// BFS volumes: the superblock and block-run checks, the module's identify
// and mount operations with their log lines, the root directory's name and
// the scanner mounting a BFS partition.

#include <dirent.h>

#include "directory.h"
#include "memory_tree.h"
#include "test.h"
#include "test_volume.h"
#include "volume.h"

using namespace bfs_test;

namespace {

// A volume whose root directory holds one file, "hello".
struct SmallImage {
	// With the defaults the superblock gets num_ags = (256 + 63) >> 6 = 4. The group-count cases
	// below start from that value.
	SmallImage(uint32 blockSize = 1024, int64 numBlocks = 256,
			int32 agShift = 6)
		:
		image(blockSize, numBlocks, agShift)
	{
		// The order of these two calls matters: allocation starts at block 1, past the superblock,
		// so the root is inode 1 and the file inode 2. Tests below use both numbers as literals.
		int64 root = image.NewInode();
		int64 file = image.NewInode();
		// The three runs cover 6 blocks, but the stream's size is 100, so a read has to stop there
		// although the pattern goes on to the end of the runs.
		image.WriteFile(file, root, "hello", kSmallFile, 100);
		TreeEntry entries[] = { { "hello", file } };
		image.WriteDirectory(root, root, "", entries, 1);
		image.SetRoot(root);
	}

	TestVolume image;
};


// The identify priority in thousandths.
int32
permille(const TestPartition& partition)
{
	// Adding 0.5 before the cast rounds to the nearest integer. A product just under 800 would
	// otherwise be cut to 799 and fail an exact comparison.
	return (int32)(gBFSFileSystemModule.identify_file_system(partition.Get())
		* 1000.0f + 0.5f);
}


// A device whose reads all fail.
class FailingDisk : public Node {
public:
	virtual ssize_t ReadAt(void*, off_t, void*, size_t)
		{ return STATUS_IO_ERROR; }
	virtual ssize_t WriteAt(void*, off_t, const void*, size_t)
		{ return STATUS_NOT_ALLOWED; }
};

}	// namespace


TEST(BFSVolume, SuperBlockChecks)
{
	memory_tree_reset_vfs();
	// Each row changes a good superblock just enough to hit one check. Shift 42 is 32 + 10, so a
	// shift count taken modulo 32 would look like the correct 10. 257 blocks need (257 + 63) >> 6
	// = 5 groups. The rows with a huge ag_shift can still mount because the root's run lies in
	// group 0, which makes its block 1 under any shift.
	static const struct {
		const char* what;
		// The lambdas capture nothing, so they convert to plain function pointers and fit in a
		// static table.
		void (*change)(bfs_super_block& superBlock);
		bool valid;
	} kCases[] = {
		{ "as built", [](bfs_super_block&) {}, true },
		{ "magic1", [](bfs_super_block& s) { s.magic1++; }, false },
		{ "magic2", [](bfs_super_block& s) { s.magic2++; }, false },
		{ "magic3", [](bfs_super_block& s) { s.magic3++; }, false },
		{ "big-endian marker",
			[](bfs_super_block& s) { s.fs_byte_order = 0x45474942; }, false },
		{ "inode size other than the block size",
			[](bfs_super_block& s) { s.inode_size = 2048; }, false },
		{ "block shift that does not match",
			[](bfs_super_block& s) { s.block_shift = 11; }, false },
		{ "block shift of 32 or more",
			[](bfs_super_block& s) { s.block_shift = 42; }, false },
		{ "block size below 1024",
			[](bfs_super_block& s) {
				// Inode size and shift follow the block size (1 << 9 = 512), which leaves the
				// lower size limit as the reason for rejection.
				s.block_size = s.inode_size = 512;
				s.block_shift = 9;
			}, false },
		{ "block size above 65536",
			[](bfs_super_block& s) {
				// Again consistent in itself, as 1 << 17 = 131072, so the upper limit has to
				// reject it.
				s.block_size = s.inode_size = 131072;
				s.block_shift = 17;
			}, false },
		{ "no allocation groups", [](bfs_super_block& s) { s.num_ags = 0; },
			false },
		{ "allocation-group shift 0",
			[](bfs_super_block& s) { s.ag_shift = 0; }, false },
		{ "allocation-group shift 63",
			[](bfs_super_block& s) { s.ag_shift = 63; s.num_ags = 1; },
			false },
		{ "allocation-group shift 62",
			[](bfs_super_block& s) { s.ag_shift = 62; s.num_ags = 1; },
			true },
		{ "no blocks per group",
			[](bfs_super_block& s) { s.blocks_per_ag = 0; }, false },
		{ "negative blocks per group",
			[](bfs_super_block& s) { s.blocks_per_ag = -5; }, false },
		{ "one group too many", [](bfs_super_block& s) { s.num_ags++; },
			false },
		{ "one group too few", [](bfs_super_block& s) { s.num_ags--; },
			false },
		{ "9 blocks",
			[](bfs_super_block& s) { s.num_blocks = 9; s.num_ags = 1; },
			false },
		{ "10 blocks",
			[](bfs_super_block& s) { s.num_blocks = 10; s.num_ags = 1; },
			true },
		{ "a group more to cover a partial one",
			[](bfs_super_block& s) { s.num_blocks = 257; s.num_ags = 5; },
			true },
		{ "bytes past a 64-bit position",
			[](bfs_super_block& s) {
				// (2^53 + 1) blocks of 2^10 bytes make 2^63 + 1024 bytes, more than a signed
				// 64-bit offset can hold. A shift of 60 lets one group cover all the blocks, so
				// the group count stays right.
				s.num_blocks = ((int64)1 << 53) + 1;
				s.ag_shift = 60;
				s.num_ags = 1;
			}, false },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		// A new image for each row keeps one row's change from reaching the next.
		SmallImage small;
		kCases[i].change(small.image.SuperBlock());
		TestPartition partition(small.image);
		// Taken before the volume is constructed, because the constructor writes the line that is
		// searched for from here.
		size_t log = debug_log_position();
		BFS::Volume volume(partition.Get());
		EXPECT_EQ(volume.IsValidSuperBlock(), kCases[i].valid);
		EXPECT_EQ(volume.InitCheck(),
			kCases[i].valid ? STATUS_OK : STATUS_ERROR);
		if (!kCases[i].valid) {
			EXPECT_TRUE(log_contains_since(log,
				"): superblock is not valid\n"));
			EXPECT_TRUE(volume.RootNode() == NULL);
		}
	}
	test_clear_context();
}


TEST(BFSVolume, BlockRunChecks)
{
	memory_tree_reset_vfs();
	SmallImage small;		// 4 groups of 64 blocks
	TestPartition partition(small.image);
	BFS::Volume volume(partition.Get());
	ASSERT_EQ(volume.InitCheck(), STATUS_OK);

	// Groups hold 64 blocks, so a run may end exactly at 64 (60 + 4, or 0 + 64) but not at 65 (60
	// + 5). A NULL line means that the log is not checked for that row.
	static const struct {
		block_run run;
		bool valid;
		const char* line;
	} kCases[] = {
		{ { 0, 1, 1 }, true, NULL },
		{ { 3, 60, 4 }, true, NULL },
		{ { 4, 0, 1 }, true, NULL },		// the group num_ags passes
		{ { 5, 0, 1 }, false, "bfs: invalid run(5,0,1)\n" },
		{ { -1, 0, 1 }, false, "bfs: invalid run(-1,0,1)\n" },
		{ { 1, 5, 0 }, false, "bfs: invalid run(1,5,0)\n" },
		{ { 1, 65, 1 }, false, "bfs: invalid run(1,65,1)\n" },
		{ { 1, 64, 0 }, false, NULL },
		{ { 1, 60, 5 }, false, "bfs: invalid run(1,60,5)\n" },
		{ { 1, 0, 64 }, true, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("run %zu", i);
		size_t log = debug_log_position();
		EXPECT_EQ(volume.ValidateBlockRun(kCases[i].run),
			kCases[i].valid ? STATUS_OK : STATUS_BAD_DATA);
		if (kCases[i].line != NULL)
			EXPECT_TRUE(log_contains_since(log, kCases[i].line));
	}
	test_clear_context();

	// a run of the group num_ags lies past the volume and is never read
	EXPECT_FALSE(volume.IsValidBlockRange(volume.ToBlock(kCases[2].run), 1));
	// The volume's blocks are 0 to 255: one block from 255 ends at the boundary, two would reach
	// block 256.
	EXPECT_TRUE(volume.IsValidBlockRange(255, 1));
	EXPECT_FALSE(volume.IsValidBlockRange(255, 2));
	EXPECT_FALSE(volume.IsValidBlockRange(-1, 1));
}


TEST(BFSVolume, IdentifyRatesOnlyUsableVolumes)
{
	memory_tree_reset_vfs();
	SmallImage good;
	TestPartition goodPartition(good.image);
	EXPECT_EQ(permille(goodPartition), 800);

	SmallImage badRoot;
	// Inode 1 is the root. The superblock stays valid, so the rating of 0 comes from the root
	// node's own check.
	badRoot.image.Inode(1)->magic1 = 0;
	TestPartition badRootPartition(badRoot.image);
	size_t log = debug_log_position();
	EXPECT_EQ(permille(badRootPartition), 0);
	EXPECT_TRUE(log_contains_since(log,
		"): init check for root node failed\n"));

	uint8 zeros[4096] = {};
	TestPartition empty(zeros, sizeof(zeros));
	EXPECT_EQ(permille(empty), 0);

	// identify closes what it opened: the next free descriptor stays
	int before = open_node(goodPartition.Get(), O_RDONLY);
	// Frees the number again. If a round of the loop kept a descriptor open, the later open would
	// get a different one.
	close(before);
	for (int i = 0; i < 100; i++)
		gBFSFileSystemModule.identify_file_system(goodPartition.Get());
	int after = open_node(goodPartition.Get(), O_RDONLY);
	// Needed beside the equality check, since two opens failing with the same error would also
	// compare equal.
	EXPECT_GE(after, 0);
	EXPECT_EQ(after, before);
	close(after);
}


TEST(BFSVolume, ConstructionLogsItsCause)
{
	memory_tree_reset_vfs();
	size_t log = debug_log_position();
	BFS::Volume noPartition(NULL);
	EXPECT_EQ(noPartition.InitCheck(), STATUS_ERROR);
	EXPECT_TRUE(log_contains_since(log, "): could not open partition\n"));

	FailingDisk* disk = new(std::nothrow) FailingDisk;
	int fd = open_node(disk, O_RDONLY);
	boot::Partition* failing = new(std::nothrow) boot::Partition(fd);
	// Set by hand, as no scanner fills it in here; at 1 MiB the superblock's offset of 512 lies
	// well inside the partition.
	failing->size = 1 << 20;
	close(fd);
	log = debug_log_position();
	{
		// The inner scope destroys the volume before the partition it reads through is deleted.
		BFS::Volume volume(failing);
		EXPECT_EQ(volume.InitCheck(), STATUS_ERROR);
	}
	EXPECT_TRUE(log_contains_since(log, "): could not read superblock\n"));
	delete failing;
	// Nodes are reference counted, so the creator gives up its reference instead of deleting the
	// disk.
	disk->Release();

	SmallImage small;
	TestPartition partition(small.image);
	log = debug_log_position();
	BFS::Volume volume(partition.Get());
	EXPECT_EQ(volume.InitCheck(), STATUS_OK);
	EXPECT_TRUE(log_contains_since(log, "): valid superblock (Test Volume)\n"));
}


TEST(BFSVolume, MountGivesTheRootDirectoryNamedAfterTheVolume)
{
	memory_tree_reset_vfs();
	SmallImage small;
	// a name of all 32 bytes has no terminator in the superblock
	memcpy(small.image.SuperBlock().name, "0123456789abcdef0123456789ABCDEF",
		32);
	TestPartition partition(small.image);
	Directory* root = NULL;
	ASSERT_EQ(gBFSFileSystemModule.get_file_system(partition.Get(), &root),
		STATUS_OK);
	ASSERT_TRUE(root != NULL);
	EXPECT_EQ(root->Type(), S_IFDIR);
	EXPECT_EQ(root->Inode(), 1);

	char name[64];
	EXPECT_EQ(root->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "0123456789abcdef0123456789ABCDEF");
	char shortName[8];
	// A short buffer is no error: 8 bytes take seven characters and the terminator.
	EXPECT_EQ(root->GetName(shortName, sizeof(shortName)), STATUS_OK);
	EXPECT_STREQ(shortName, "0123456");

	Node* file = root->Lookup("hello", true);
	ASSERT_TRUE(file != NULL);
	EXPECT_EQ(file->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "hello");
	// Lookup handed out a reference, which the caller has to give back.
	file->Release();
	root->Release();

	SmallImage broken;
	broken.image.SuperBlock().magic2 = 0;
	TestPartition brokenPartition(broken.image);
	// The old pointer was released above; clearing it lets the last check show that a failed mount
	// leaves the result untouched.
	root = NULL;
	EXPECT_EQ(
		gBFSFileSystemModule.get_file_system(brokenPartition.Get(), &root),
		STATUS_ERROR);
	EXPECT_TRUE(root == NULL);
}


TEST(BFSVolume, ModuleRecord)
{
	// The scanner test expects the pretty name again as the partition's content_type.
	EXPECT_STREQ(gBFSFileSystemModule.module_name, "file_systems/bfs/v1");
	EXPECT_STREQ(gBFSFileSystemModule.pretty_name, "BFS Filesystem");
}


// The scanner finds the volume on a bare device and mounts it into the root.
TEST(BFSVolume, ScannerMountsTheVolume)
{
	memory_tree_reset_vfs();
	// Here a block is 2048 bytes while the tree nodes keep their 1024, so two nodes share a block
	// and node offsets differ from block offsets.
	SmallImage small(2048, 512, 8);
	MemoryDisk* disk = new(std::nothrow) MemoryDisk(small.image.Data(),
		small.image.Size(), "disk");
	ASSERT_EQ(add_partitions_for(disk, true), STATUS_OK);

	int fd = open("/Test Volume/hello", O_RDONLY);
	ASSERT_GE(fd, 0);
	uint8 buffer[200];
	// Asks for more than the file holds; the count returned must be the file's size.
	EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 100);
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(buffer[i], pattern_byte(i));
	close(fd);

	DIR* dir = opendir("/Test Volume");
	ASSERT_TRUE(dir != NULL);
	const char* expected[] = { ".", "..", "hello" };
	for (size_t i = 0; i < TEST_CASE_COUNT(expected); i++) {
		dirent* entry = readdir(dir);
		ASSERT_TRUE(entry != NULL);
		EXPECT_STREQ(entry->d_name, expected[i]);
		// The root was written as its own parent, so "." and ".." both give inode 1, and "hello"
		// gives 2.
		EXPECT_EQ(entry->d_ino, i < 2 ? 1 : 2);
	}
	EXPECT_TRUE(readdir(dir) == NULL);
	closedir(dir);

	boot::Partition* partition = NULL;
	Node* root = gRoot->LookupDontTraverse("Test Volume");
	ASSERT_TRUE(root != NULL);
	EXPECT_EQ(gRoot->GetPartitionFor((Directory*)root, &partition), STATUS_OK);
	EXPECT_STREQ(partition->content_type, "BFS Filesystem");
	root->Release();
}
