// The BFS reader over a few thousand damaged volumes: each is a sound
// volume with some of its superblock, inode, tree and block-list bytes
// overwritten (from a fixed seed), mounted and then explored as far as it
// lets itself be: every directory listed forward, backward and node by
// node, every name looked up, every file and link read. Nothing may crash,
// hang or read out of bounds: this binary runs on a heap whose blocks end
// at inaccessible pages, the reader is built to trap on undefined
// behaviour, and an alarm ends a hang.

#include <stdio.h>

#include "directory.h"
#include "fuzz_random.h"
#include "test.h"
#include "test_volume.h"

#include <host/process.h>

using namespace bfs_test;

namespace {

// for each of the test cases, which ctest runs side by side
const int32 kVolumesPerCase = 750;
const int32 kMaxDepth = 4;
// more entries than any of the test volumes holds, even counting the
// values of its duplicate lists
const int32 kMaxEntries = 5000;
const size_t kMaxFileBytes = 256 << 10;
const int32 kNamesFollowed = 6;
const unsigned kAlarmSeconds = 900;


struct Statistics {
	int32 volumes;
	int32 mounted;
	int64 entries;
	int64 nodes;
	int64 bytesRead;
	int64 refusals;
};

Statistics sStatistics;
const uint64 kSeed = 0x5eed0bf5c0ffee11ULL;


// Byte ranges of the image that hold the volume's structures.
struct Range {
	size_t start;
	size_t size;
};

const int32 kMaxRanges = 256;


class DamageableVolume {
public:
	DamageableVolume(uint32 blockSize)
		:
		fImage(blockSize, 1024, 8),
		fRangeCount(0)
	{
		_Build();
	}

	const TestVolume& Image() const { return fImage; }
	int32 RangeCount() const { return fRangeCount; }
	const Range& RangeAt(int32 index) const { return fRanges[index]; }

private:
	void _AddRange(size_t start, size_t size)
	{
		if (fRangeCount < kMaxRanges)
			fRanges[fRangeCount++] = Range{ start, size };
	}

	void _AddBlocks(block_run run)
	{
		_AddRange(fImage.ToBlock(run) * fImage.BlockSize(),
			(size_t)run.length * fImage.BlockSize());
	}

	void _AddRuns(block_run run, size_t count)
	{
		_AddRange(fImage.ToBlock(run) * fImage.BlockSize(),
			(count + 1) * sizeof(block_run));
	}

	// The fixed part and the name of an inode, the header and nodes of its
	// tree, the used part of its block lists.
	void _AddInode(int64 inode)
	{
		_AddRange(inode * fImage.BlockSize(), sizeof(bfs_inode) + 32);
		BFS::data_stream& data = fImage.Inode(inode)->data;
		if ((fImage.Inode(inode)->mode & BFS::kAnyDirectoryMode) != 0) {
			block_run runs[64];
			int32 count = fImage.StreamRuns(inode, runs, 64);
			for (int32 i = 0; i < count; i++)
				_AddBlocks(runs[i]);
		}
		if (!data.indirect.IsZero())
			_AddRuns(data.indirect, 20);
		if (!data.double_indirect.IsZero()) {
			_AddRuns(data.double_indirect, 1);
			block_run* arrays = (block_run*)fImage.Block(
				fImage.ToBlock(data.double_indirect));
			_AddRuns(arrays[0], 30);
		}
	}

	void _Build()
	{
		TestVolume& image = fImage;
		int64 root = image.NewInode();
		int64 system = image.NewInode();
		int64 kernel = image.NewInode();
		int64 sub = image.NewInode();
		int64 inSub = image.NewInode();
		int64 big = image.NewInode();
		int64 shortLink = image.NewInode();
		int64 longLink = image.NewInode();
		int64 empty = image.NewInode();
		int64 index = image.NewInode();

		image.WriteFile(kernel, system, "kernel", kSmallFile, 3000);
		image.WriteFile(inSub, sub, "a", kSmallFile, 1);
		StreamLayout layout = { 12, 1, 20, 1, 30, 1 };
		image.WriteFile(big, root, "big", layout,
			(12 + 20 + 30) * (int64)image.BlockSize() - 5);
		image.WriteLink(shortLink, root, "short", "system/kernel");
		char target[300];
		memset(target, 'a', sizeof(target) - 1);
		target[sizeof(target) - 1] = '\0';
		memcpy(target, "system/", 7);
		image.WriteLink(longLink, root, "long", target);
		image.WriteDirectory(empty, root, "empty", NULL, 0);

		TreeEntry subEntries[] = { { "a", inSub } };
		image.WriteDirectory(sub, system, "sub", subEntries, 1);
		TreeEntry systemEntries[] = { { "kernel", kernel }, { "sub", sub } };
		image.WriteDirectory(system, root, "system", systemEntries, 2);

		// an index of duplicates: a fragment and a duplicate node behind
		// the tree's only leaf
		TreeEntry indexEntries[] = {
			{ "d", (int64)(3ULL << 62 | 2048 | 1) },
			{ "e", (int64)(2ULL << 62 | 3072) },
		};
		image.WriteInode(index, kDirectoryMode | BFS::kAllowDuplicatesMode,
			root, "index");
		image.WriteTree(index, indexEntries, 2);
		image.TreeHeader(index)->maximum_size = 4096;
		image.Inode(index)->data.size = 4096;
		int64* fragment = (int64*)(image.TreeStream(index) + 2048 + 64);
		fragment[0] = 2;
		fragment[1] = kernel;
		fragment[2] = big;
		int64* duplicates = (int64*)(image.TreeStream(index) + 3072);
		duplicates[0] = duplicates[1] = -1;
		duplicates[2] = 3;
		duplicates[3] = sub;
		duplicates[4] = kernel;
		duplicates[5] = empty;

		// enough entries for inner nodes on three levels
		static char names[40][8];
		TreeEntry rootEntries[48];
		int32 count = 0;
		for (int32 i = 0; i < 40; i++) {
			snprintf(names[i], sizeof(names[i]), "f%02d", (int)i);
			rootEntries[count++] = TreeEntry{ names[i], i % 2 ? kernel : big };
		}
		rootEntries[count++] = TreeEntry{ "system", system };
		rootEntries[count++] = TreeEntry{ "big", big };
		rootEntries[count++] = TreeEntry{ "short", shortLink };
		rootEntries[count++] = TreeEntry{ "long", longLink };
		rootEntries[count++] = TreeEntry{ "empty", empty };
		rootEntries[count++] = TreeEntry{ "index", index };
		image.WriteDirectory(root, root, "", rootEntries, count,
			TreeShape{ 1024, 4, 2, 0 });
		image.SetRoot(root);
		// the root's tree through every range of its stream
		int64 blocks = (image.Inode(root)->data.size + image.BlockSize() - 1)
			/ image.BlockSize();
		StreamLayout treeLayout = { 2, 1, 3, 1, (int32)blocks - 5, 1 };
		image.MoveStream(root, treeLayout);

		_AddRange(512, 128);
		const int64 inodes[] = { root, system, kernel, sub, inSub, big,
			shortLink, longLink, empty, index };
		for (size_t i = 0; i < TEST_CASE_COUNT(inodes); i++)
			_AddInode(inodes[i]);
	}

	TestVolume fImage;
	Range fRanges[kMaxRanges];
	int32 fRangeCount;
};


int64
interesting_value()
{
	static const int64 kValues[] = {
		0, 1, -1, 2, 7, 8, 0x7f, 0x80, 0xff, 0x100, 0x3ff, 0x400, 0x7fff,
		0x8000, 0xffff, 0x10000, 0x7fffffff, (int64)0x80000000, 0xffffffff,
		INT64_MAX, INT64_MIN, 255, 256, 257,
	};
	switch (random_below(4)) {
		case 0:
			return kValues[random_below(TEST_CASE_COUNT(kValues))];
		case 1:
			// node offsets and block numbers
			return 1024 * (int64)random_below(16) - (random_below(4) == 0);
		case 2:
			// duplicate links
			return (int64)((2 + random_below(2)) << 62
				| 1024 * random_below(8) | random_below(20));
		default:
			return (int64)next_random();
	}
}


void
damage(const DamageableVolume& volume, uint8* image, size_t size)
{
	int32 changes = 1 + random_below(8);
	for (int32 i = 0; i < changes; i++) {
		const Range& range = volume.RangeAt(random_below(volume.RangeCount()));
		size_t position = range.start + random_below(range.size);
		int64 value = interesting_value();
		switch (random_below(6)) {
			case 0:
				image[position] ^= 1 << random_below(8);
				break;
			case 1:
				image[position] = next_random();
				break;
			case 2:
				position &= ~(size_t)1;
				memcpy(image + position, &value, 2);
				break;
			case 3:
				position &= ~(size_t)3;
				memcpy(image + position, &value, 4);
				break;
			case 4:
				position &= ~(size_t)7;
				if (position + 8 <= size)
					memcpy(image + position, &value, 8);
				break;
			default:
				image[random_below(size)] = next_random();
				break;
		}
	}
}


void explore(Node* node, int32 depth);


void
read_file(Node* node)
{
	static uint8 buffer[7000];
	off_t position = 0;
	while ((size_t)position < kMaxFileBytes) {
		ssize_t bytes = node->ReadAt(NULL, position, buffer, sizeof(buffer));
		if (bytes <= 0)
			break;
		sStatistics.bytesRead += bytes;
		position += bytes;
	}
	for (int32 i = 0; i < 4; i++) {
		off_t at = random_below(node->Size() > 0 ? node->Size() + 100 : 5000);
		ssize_t bytes = node->ReadAt(NULL, at, buffer, 1 + random_below(3000));
		if (bytes > 0)
			sStatistics.bytesRead += bytes;
	}
}


void
explore_directory(BFS::Directory* directory, int32 depth)
{
	directory->IsEmpty();
	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return;

	// the names to follow: a few per directory, picked at random
	static char names[kMaxDepth + 1][kNamesFollowed][256];
	int32 nameCount = 0;
	int32 candidates = 0;
	char name[256];
	int32 entries = 0;
	status_code status;
	while ((status = directory->GetNextEntry(cookie, name, sizeof(name)))
			== STATUS_OK) {
		if (++entries > kMaxEntries) {
			test_fail(__FILE__, __LINE__, "a listing does not end");
			break;
		}
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		candidates++;
		int32 slot = candidates <= kNamesFollowed
			? nameCount++ : random_below(candidates);
		if (slot < kNamesFollowed)
			strlcpy(names[depth][slot], name, 256);
	}
	sStatistics.entries += entries;
	if (status != STATUS_NO_SUCH_ENTRY)
		sStatistics.refusals++;

	directory->Rewind(cookie);
	Node* node;
	for (entries = 0; directory->GetNextNode(cookie, &node) == STATUS_OK;
			entries++) {
		if (entries > kMaxEntries) {
			test_fail(__FILE__, __LINE__, "a node listing does not end");
			break;
		}
		node->Type();
		node->Size();
		sStatistics.nodes++;
	}
	directory->Close(cookie);

	BFS::TreeIterator backward(&directory->Tree());
	for (entries = 0; ; entries++) {
		uint16 length;
		off_t value;
		if (backward.Traverse(BFS::kTraverseBackward, name, &length,
				sizeof(name), &value, NULL) != STATUS_OK) {
			break;
		}
		if (entries > kMaxEntries) {
			test_fail(__FILE__, __LINE__, "a backward walk does not end");
			break;
		}
	}

	for (int32 i = 0; i < nameCount; i++) {
		Node* child = directory->Lookup(names[depth][i], i % 2 == 0);
		if (child == NULL)
			continue;
		if (depth < kMaxDepth)
			explore(child, depth + 1);
		child->Release();
	}
	// names that are not there
	static const char* const kAbsent[] = { "f", "f999", "zzzz", "", "\xff" };
	for (size_t i = 0; i < TEST_CASE_COUNT(kAbsent); i++) {
		Node* child = directory->LookupDontTraverse(kAbsent[i]);
		if (child != NULL)
			child->Release();
	}
}


void
explore(Node* node, int32 depth)
{
	char name[256];
	node->GetName(name, 1 + random_below(sizeof(name)));
	switch (node->Type() & S_IFMT) {
		case S_IFDIR:
			explore_directory((BFS::Directory*)node, depth);
			break;
		case S_IFLNK:
		{
			char target[1024];
			node->ReadLink(target, sizeof(target));
			node->ReadLink(target, 1 + random_below(200));
			break;
		}
		default:
			read_file(node);
			break;
	}
}


void
fuzz(const DamageableVolume& volume)
{
	const TestVolume& base = volume.Image();
	uint8* image = (uint8*)malloc(base.Size());
	ASSERT_TRUE(image != NULL);
	for (int32 i = 0; i < kVolumesPerCase && !test_current_failed(); i++) {
		test_set_context("volume %d", (int)i);
		memcpy(image, base.Data(), base.Size());
		damage(volume, image, base.Size());

		TestPartition partition(image, base.Size());
		gBFSFileSystemModule.identify_file_system(partition.Get());
		BFS::Volume mounted(partition.Get());
		sStatistics.volumes++;
		if (mounted.InitCheck() != STATUS_OK)
			continue;
		sStatistics.mounted++;
		explore(mounted.RootNode(), 0);
	}
	test_clear_context();
	free(image);
}


// The volumes of the test case caseIndex, from its own seed, then what
// became of them: the damage must leave enough volumes to explore, and
// reach the reader.
void
fuzz_volumes(uint32 blockSize, int caseIndex)
{
	memory_tree_reset_vfs();
	sStatistics = Statistics();
	fuzz_random_seed(fuzz_case_seed(kSeed, caseIndex));
	host_alarm(kAlarmSeconds);
	DamageableVolume volume(blockSize);
	fuzz(volume);
	host_alarm(0);

	char summary[256];
	snprintf(summary, sizeof(summary), "%d volumes, %d mounted, %lld entries "
		"listed, %lld nodes, %lld bytes read, %lld listings refused\n",
		(int)sStatistics.volumes, (int)sStatistics.mounted,
		(long long)sStatistics.entries, (long long)sStatistics.nodes,
		(long long)sStatistics.bytesRead, (long long)sStatistics.refusals);
	host_write_string(HOST_STDOUT, summary);

	EXPECT_EQ(sStatistics.volumes, kVolumesPerCase);
	EXPECT_GT(sStatistics.mounted, sStatistics.volumes / 4);
	EXPECT_GT(sStatistics.refusals, sStatistics.volumes / 20);
	EXPECT_GT(sStatistics.entries, 20 * sStatistics.mounted);
}

}	// namespace


// A node that the stream's ranges place across a block end is not loaded
// (and no byte past its block is read).
TEST(BFSCorruption, NodesAcrossBlockEnds)
{
	static const off_t kMaxDirectRanges[] = { 1536, 1024 + 100, 2048 + 8 };
	for (size_t i = 0; i < TEST_CASE_COUNT(kMaxDirectRanges); i++) {
		test_set_context("direct range of %ld bytes",
			(long)kMaxDirectRanges[i]);
		VolumeFixture fixture;
		TreeEntry entries[] = { { "a", 5 }, { "b", 6 }, { "c", 7 } };
		fixture.image.WriteDirectory(VolumeFixture::kFile,
			VolumeFixture::kRoot, "dir", entries, 3,
			TreeShape{ 1024, 2, 2, 0 });
		// a header, three leaves and the root at 4096
		StreamLayout layout = { 1, 1, 4, 1, 0, 0 };
		fixture.image.MoveStream(VolumeFixture::kFile, layout);
		fixture.image.Inode(VolumeFixture::kFile)->data.max_direct_range
			= kMaxDirectRanges[i];
		Node* node = fixture.NodeAt(VolumeFixture::kFile);
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(((BFS::Directory*)node)->Tree().InitCheck(), STATUS_BAD_DATA);
		node->Release();
	}
	test_clear_context();
}


TEST(BFSCorruption, DamagedVolumesOf1KiBBlocksFirstPart)
{
	fuzz_volumes(1024, 0);
}


TEST(BFSCorruption, DamagedVolumesOf1KiBBlocksSecondPart)
{
	fuzz_volumes(1024, 1);
}


TEST(BFSCorruption, DamagedVolumesOf2KiBBlocksFirstPart)
{
	fuzz_volumes(2048, 2);
}


TEST(BFSCorruption, DamagedVolumesOf2KiBBlocksSecondPart)
{
	fuzz_volumes(2048, 3);
}
