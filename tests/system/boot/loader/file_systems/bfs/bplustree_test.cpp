// BFS B+trees: the set-up checks, the order of keys, exact search through
// every level, iteration in both directions with its positions, duplicate
// lists, and damaged nodes, which are refused and never loop.

#include <stdio.h>

#include "directory.h"
#include "test.h"
#include "test_volume.h"

using namespace bfs_test;
using BFS::BPlusTree;
using BFS::TreeIterator;

namespace {

// The tree's inode takes the fixture's file position, and the same number is the value stored
// under "." in the trees below.
const int64 kTree = VolumeFixture::kFile;
// Nodes of 1024 bytes hold four keys in a leaf and two in an inner node, whose overflow link adds
// a third child. Small nodes give depth with few keys: 22 entries fill six leaves, under two inner
// nodes and a root.
const TreeShape kDeepTree = { 1024, 4, 2, 0 };
const int32 kManyKeys = 300;

// Key i of the big tree, in sorted order: "key0000" ... with value 1000 + i.
char sKeys[kManyKeys][16];
// The entries point into sKeys, so the texts there must stay unchanged while a test compares
// against them.
TreeEntry sEntries[kManyKeys];


// Fills the shared tables; each test that reads them calls this first, so no test depends on
// another having run. Doubling the index leaves the odd numbers free as absent keys: entry 3 is
// "key0006", and "key0007" is in no tree.
void
make_entries()
{
	for (int32 i = 0; i < kManyKeys; i++) {
		snprintf(sKeys[i], sizeof(sKeys[i]), "key%04d", (int)(i * 2));
		sEntries[i] = TreeEntry{ sKeys[i], 1000 + i, 0 };
	}
}


// The directory node of the tree written at kTree.
BFS::Directory*
tree_directory(VolumeFixture& fixture)
{
	// The cast holds only if a directory inode was written at kTree before. The tests give the
	// node back with Release() when they are done.
	return (BFS::Directory*)fixture.NodeAt(kTree);
}


// Walks the whole tree in the direction; gives the number of values seen
// and the status that ended the walk.
int32
walk(TreeIterator& iterator, int8 direction, status_code* end,
	int32 limit = 100000)
{
	// The step that fails is not counted, and the iterator stays where it stopped, so a second
	// call with the same iterator shows what follows a refusal.
	int32 count = 0;
	while (count < limit) {
		char key[BFS::kMaxKeyLength + 1];
		uint16 length;
		off_t value;
		status_code status = iterator.Traverse(direction, key, &length,
			sizeof(key), &value, NULL);
		if (status != STATUS_OK) {
			*end = status;
			return count;
		}
		count++;
	}
	*end = STATUS_OK;
	// STATUS_OK here means that the limit was reached, which no walk that ended by itself reports.
	// A walk caught in a loop therefore fails a check of the end status instead of hanging the
	// test.
	return count;
}

}	// namespace


TEST(BFSKeys, Order)
{
	static const int32 kMinusOne = -1;
	static const int32 kOne = 1;
	// Read as a signed number this would be -1 and sort before 1. The table expects it after 1,
	// which tells the unsigned comparison from the signed one; kLongBig does the same for 64 bits.
	static const uint32 kBig = 0xffffffff;
	static const int64 kLongMinusOne = -1;
	static const int64 kLongOne = 1;
	static const uint64 kLongBig = ~0ULL;
	static const float kNaN = __builtin_nanf("");
	static const float kHalf = 0.5f;
	static const double kDoubleNaN = __builtin_nan("");
	static const double kDoubleHalf = 0.5;
	// Two results are easy to miss: a NaN compares as equal from either side, and a key type that
	// is not known gives -1 even for two equal keys.
	static const struct {
		uint32 type;
		const void* key1;
		int length1;
		const void* key2;
		int length2;
		int32 order;
	} kCases[] = {
		{ BFS::kStringType, "ab", 2, "abc", 3, -1 },
		{ BFS::kStringType, "abc", 3, "ab", 2, 1 },
		{ BFS::kStringType, "abc", 3, "abc", 3, 0 },
		{ BFS::kStringType, "abd", 3, "abc", 3, 1 },
		{ BFS::kStringType, "b", 1, "abc", 3, 1 },
		{ BFS::kStringType, "\xe4", 1, "z", 1, 1 },	// bytes are unsigned
		{ BFS::kStringType, "ab\0x", 4, "ab", 2, 0 },	// up to a terminator
		{ BFS::kStringType, "", 0, "a", 1, -1 },
		{ BFS::kMimeStringType, "text/a", 6, "text/", 5, 1 },
		{ BFS::kInt32Type, &kMinusOne, 4, &kOne, 4, -1 },
		{ BFS::kUInt32Type, &kBig, 4, &kOne, 4, 1 },
		{ BFS::kInt64Type, &kLongMinusOne, 8, &kLongOne, 8, -1 },
		{ BFS::kUInt64Type, &kLongBig, 8, &kLongOne, 8, 1 },
		{ BFS::kInt64Type, &kLongOne, 8, &kLongOne, 8, 0 },
		// a short number key is not read past its end
		{ BFS::kInt64Type, &kLongOne, 1, &kLongOne, 8, 0 },
		{ BFS::kFloatType, &kHalf, 4, &kNaN, 4, 0 },
		{ BFS::kFloatType, &kNaN, 4, &kHalf, 4, 0 },
		{ BFS::kDoubleType, &kDoubleHalf, 8, &kDoubleNaN, 8, 0 },
		{ BFS::kDoubleType, &kDoubleHalf, 8, &kDoubleHalf, 8, 0 },
		{ 0x12345678, "a", 1, "a", 1, -1 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		int32 order = BFS::compareKeys(kCases[i].type, kCases[i].key1,
			kCases[i].length1, kCases[i].key2, kCases[i].length2);
		// The table holds only the sign, so that the size of a difference does not matter.
		EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, kCases[i].order);
	}
	test_clear_context();

	float one = 1.0f;
	float two = 2.0f;
	EXPECT_EQ(BFS::compareKeys(BFS::kFloatType, &one, 4, &two, 4), -1);
	EXPECT_EQ(BFS::compareKeys(BFS::kFloatType, &two, 4, &one, 4), 1);
}


// The rows start from the same well-formed directory and change its header, its inode or its root
// node, the parts that the set-up looks at. Damage further down passes the set-up and is covered
// by DamagedNodes.
TEST(BFSTree, SetUpChecks)
{
	static const struct {
		const char* what;
		void (*change)(TestVolume& image);
		status_code status;
	} kCases[] = {
		{ "as written", [](TestVolume&) {}, STATUS_OK },
		{ "magic", [](TestVolume& image) { image.TreeHeader(kTree)->magic++; },
			STATUS_BAD_DATA },
		{ "node size 0",
			[](TestVolume& image) { image.TreeHeader(kTree)->node_size = 0; },
			STATUS_BAD_DATA },
		{ "node size too small for a node",
			[](TestVolume& image) { image.TreeHeader(kTree)->node_size = 16; },
			STATUS_BAD_DATA },
		{ "node size that does not divide the block size",
			[](TestVolume& image) {
				// The root pointer and the maximum size are moved along with the node size, so
				// that neither of them can be the reason for the refusal: 3072 is a multiple of
				// itself and lies below 1 << 20.
				bplustree_header* header = image.TreeHeader(kTree);
				header->node_size = 3072;
				header->root_node_pointer = 3072;
				header->maximum_size = 1 << 20;
			}, STATUS_BAD_DATA },
		{ "node size of two blocks",
			[](TestVolume& image) {
				// As above, root and maximum size are made to fit, which leaves the node size,
				// twice the 1024-byte block, as the one thing wrong.
				bplustree_header* header = image.TreeHeader(kTree);
				header->node_size = 2048;
				header->root_node_pointer = 2048;
				header->maximum_size = 1 << 20;
			}, STATUS_BAD_DATA },
		{ "root not a multiple of the node size",
			[](TestVolume& image) {
				// Inside the tree but between two nodes, as nodes start at multiples of 1024.
				image.TreeHeader(kTree)->root_node_pointer = 1000;
			}, STATUS_BAD_DATA },
		{ "no root",
			[](TestVolume& image) {
				image.TreeHeader(kTree)->root_node_pointer = -1;
			}, STATUS_BAD_DATA },
		{ "root at offset 0",
			[](TestVolume& image) {
				// Offset 0 is a multiple of the node size too, but the tree header lies there.
				image.TreeHeader(kTree)->root_node_pointer = 0;
			}, STATUS_BAD_DATA },
		{ "root past the tree",
			[](TestVolume& image) {
				// A multiple of 1024, so the alignment is right and just the position is beyond
				// the 10240 bytes of the tree.
				image.TreeHeader(kTree)->root_node_pointer = 1 << 20;
			}, STATUS_BAD_DATA },
		{ "free-node link 0",
			[](TestVolume& image) {
				image.TreeHeader(kTree)->free_node_pointer = 0;
			}, STATUS_BAD_DATA },
		{ "a maximum size that overflows",
			[](TestVolume& image) {
				// The most negative value: adding to it or negating it carelessly could overflow
				// and slip past a range check.
				image.TreeHeader(kTree)->maximum_size = INT64_MIN;
			}, STATUS_BAD_DATA },
		{ "key type 7",
			[](TestVolume& image) { image.TreeHeader(kTree)->data_type = 7; },
			STATUS_BAD_ARGUMENT_TYPE },
		{ "index directory of another key type",
			[](TestVolume& image) {
				// The mode alone is changed here, so the key type in the header no longer agrees
				// with it. The next row sets the same mode with a matching key type and must pass.
				image.Inode(kTree)->mode = 0x20000000 | 0x02000000;
			}, STATUS_BAD_ARGUMENT_TYPE },
		{ "index directory of its key type",
			[](TestVolume& image) {
				image.Inode(kTree)->mode = 0x20000000 | 0x02000000;
				image.TreeHeader(kTree)->data_type = 1;
			}, STATUS_OK },
		{ "root node whose values end past the node",
			[](TestVolume& image) {
				// A key takes two bytes for its length and eight for its value, so 100 keys need
				// 1000 of the 1024 bytes, and the rest is too small for the node's links, its
				// counts and the key data.
				off_t root = image.TreeHeader(kTree)->root_node_pointer;
				image.TreeNode(kTree, root)->all_key_count = 100;
			}, STATUS_BAD_DATA },
		{ "an empty stream",
			[](TestVolume& image) { image.Inode(kTree)->data.size = 0; },
			STATUS_IO_ERROR },
		{ "a header size other than the stream's",
			[](TestVolume& image) {
				// The tree has its header and nine nodes, 10 * 1024 = 10240 bytes; the header now
				// claims 11264. The difference is only logged, and the tree stays usable.
				image.TreeHeader(kTree)->maximum_size += 1024;
			}, STATUS_OK },
	};

	make_entries();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		// Twenty keys plus "." and "..", which WriteDirectory adds, make the 22 values expected of
		// a walk below.
		fixture.image.WriteDirectory(kTree, VolumeFixture::kRoot, "dir",
			sEntries, 20, kDeepTree);
		// The change has to come before the directory node is made, so that the node is built from
		// the damaged image.
		kCases[i].change(fixture.image);
		BFS::Directory* directory = tree_directory(fixture);
		ASSERT_TRUE(directory != NULL);
		// The position is taken after the node exists, so the log check below sees what the
		// explicit SetTo() writes and not lines from the construction.
		size_t log = debug_log_position();
		BPlusTree& tree = directory->Tree();
		// Setting the tree up again on its own stream returns the status directly; InitCheck()
		// must then keep reporting the same one.
		EXPECT_EQ(tree.SetTo(tree.GetStream()), kCases[i].status);
		EXPECT_EQ(tree.InitCheck(), kCases[i].status);
		// The message belongs to the last row, so a new row has to go in before it or this
		// condition must change.
		if (i == TEST_CASE_COUNT(kCases) - 1) {
			EXPECT_TRUE(log_contains_since(log,
				"B+tree header size 11264 doesn't fit file size 10240!\n"));
		}

		// a tree that failed its set-up is never searched or walked
		bool usable = kCases[i].status == STATUS_OK;
		off_t value;
		if (!usable) {
			// The search hands back the set-up status rather than STATUS_NO_SUCH_ENTRY, so a
			// caller can tell a broken tree from a missing key.
			EXPECT_EQ(tree.Find((const uint8*)"key0010", 7, &value),
				kCases[i].status);
		}
		TreeIterator iterator(&tree);
		status_code end;
		int32 count = walk(iterator, BFS::kTraverseForward, &end);
		if (usable)
			EXPECT_EQ(count, 22);
		else {
			EXPECT_EQ(count, 0);
			EXPECT_EQ(end, kCases[i].status);
			EXPECT_EQ(iterator.Goto(BFS::kBeginOfTree), kCases[i].status);
			// The directory has no way to pass on a status here: with an unusable tree it counts
			// as empty, and a lookup gives NULL.
			EXPECT_TRUE(directory->IsEmpty());
			EXPECT_TRUE(directory->LookupDontTraverse("key0010") == NULL);
		}
		directory->Release();
	}
	test_clear_context();

	// a directory whose inode is no directory has no tree
	VolumeFixture fixture;
	fixture.image.WriteDirectory(kTree, VolumeFixture::kRoot, "dir", sEntries,
		5);
	// The tree itself stays intact; the mode of the inode alone makes the set-up refuse it.
	fixture.image.Inode(kTree)->mode = kFileMode;
	BFS::Stream stream = fixture.Stream(kTree);
	BPlusTree tree(&stream);
	EXPECT_EQ(tree.InitCheck(), STATUS_BAD_ARGUMENT_TYPE);
	// A tree without a stream can still be constructed. It keeps the error, and an iterator on it
	// reports that error as its own.
	BPlusTree none(NULL);
	EXPECT_EQ(none.InitCheck(), STATUS_INVALID_ARGUMENT);
	TreeIterator iterator(&none);
	EXPECT_EQ(iterator.Goto(BFS::kBeginOfTree), STATUS_INVALID_ARGUMENT);
	// With no tree at all there is no set-up status to pass on, so this case has a status of its
	// own.
	TreeIterator noTree(NULL);
	char key[8];
	uint16 length;
	EXPECT_EQ(noTree.Traverse(1, key, &length, sizeof(key), NULL, NULL),
		STATUS_INTERRUPTED);
}


// Every key is found through three levels of inner nodes, keys past an inner
// node's last key through its overflow link; keys between, before and after
// them are not.
TEST(BFSTree, FindsThroughEveryLevel)
{
	make_entries();
	VolumeFixture fixture;
	// Inode and tree are written separately here, which leaves out the "." and ".." entries: the
	// tree holds exactly the 300 keys, in 75 leaves of four.
	fixture.image.WriteInode(kTree, kDirectoryMode, VolumeFixture::kRoot, "t");
	fixture.image.WriteTree(kTree, sEntries, kManyKeys, kDeepTree);
	BFS::Stream stream = fixture.Stream(kTree);
	BPlusTree tree(&stream);
	ASSERT_EQ(tree.InitCheck(), STATUS_OK);

	// the root's last child is found only through overflow links
	const bplustree_node* root = fixture.image.TreeNode(kTree,
		tree.Header().root_node_pointer);
	// These two checks guard the test itself. If a changed shape made the tree flatter, the
	// searches below would still pass without going through several inner levels.
	ASSERT_FALSE(root->IsLeaf());
	ASSERT_FALSE(fixture.image.TreeNode(kTree, root->overflow_link)->IsLeaf());

	for (int32 i = 0; i < kManyKeys; i++) {
		test_set_context("key %s", sKeys[i]);
		// Starting from -1 keeps a value left over from the previous key from hiding a search that
		// stores nothing.
		off_t value = -1;
		EXPECT_EQ(tree.Find((const uint8*)sKeys[i], strlen(sKeys[i]), &value),
			STATUS_OK);
		EXPECT_EQ(value, 1000 + i);

		char absent[16];
		// The odd number falls right behind key i: for i = 0 "key0001" lies between "key0000" and
		// "key0002", and for i = 299 "key0599" lies behind the last key, "key0598".
		snprintf(absent, sizeof(absent), "key%04d", (int)(i * 2 + 1));
		EXPECT_EQ(tree.Find((const uint8*)absent, strlen(absent), &value),
			STATUS_NO_SUCH_ENTRY);
	}
	test_clear_context();

	off_t value;
	EXPECT_EQ(tree.Find((const uint8*)"a", 1, &value), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(tree.Find((const uint8*)"zzz", 3, &value), STATUS_NO_SUCH_ENTRY);
	// A prefix of all the keys sorts before them and must not count as a match.
	EXPECT_EQ(tree.Find((const uint8*)"key", 3, &value), STATUS_NO_SUCH_ENTRY);
	// The last key with one more character: it equals "key0598" over the first seven bytes and
	// differs in length alone.
	EXPECT_EQ(tree.Find((const uint8*)"key05980", 8, &value),
		STATUS_NO_SUCH_ENTRY);
	// A missing or empty key is an error of the caller and is told apart from a key that is not in
	// the tree.
	EXPECT_EQ(tree.Find(NULL, 3, &value), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(tree.Find((const uint8*)"key", 0, &value),
		STATUS_INVALID_ARGUMENT);
}


TEST(BFSTree, KeyLengths)
{
	// One byte more than the 257 characters set below; being static, the array is zeroed, so the
	// text stays terminated.
	static char sLong[258];
	memset(sLong, 'n', 257);
	// The last entry gives its length, 256, because its text is one character longer; the others
	// leave theirs out.
	TreeEntry entries[] = {
		{ "a", 1 }, { "ab", 2 }, { "abc", 3 }, { "abd", 4 }, { "b", 5 },
		{ sLong, 6, 256 },
	};
	TestVolume::sort_entries(entries, TEST_CASE_COUNT(entries));
	VolumeFixture fixture;
	// Two keys to a leaf leave enough room in a 1024-byte node for the key of 256 bytes.
	fixture.image.WriteDirectory(kTree, VolumeFixture::kRoot, "dir", entries,
		TEST_CASE_COUNT(entries), TreeShape{ 1024, 2, 2, 0 });
	BFS::Directory* directory = tree_directory(fixture);
	ASSERT_TRUE(directory != NULL);
	BPlusTree& tree = directory->Tree();

	for (size_t i = 0; i < TEST_CASE_COUNT(entries); i++) {
		off_t value;
		EXPECT_EQ(tree.Find((const uint8*)entries[i].key,
			TestVolume::key_length(entries[i]), &value), STATUS_OK);
		EXPECT_EQ(value, entries[i].value);
	}
	off_t value;
	// 256 bytes is the longest key: 257 is refused as too long, while 255 is a proper length and
	// simply finds nothing, although it is a prefix of the stored key.
	EXPECT_EQ(tree.Find((const uint8*)sLong, 257, &value),
		STATUS_NAME_TOO_LONG);
	EXPECT_EQ(tree.Find((const uint8*)sLong, 255, &value),
		STATUS_NO_SUCH_ENTRY);

	// the iteration shows the order: "ab" before "abc"
	TreeIterator iterator(&tree);
	// The long key comes after "b" and is left out, so the loop stops one entry before the end.
	const char* expected[] = { ".", "..", "a", "ab", "abc", "abd", "b" };
	for (size_t i = 0; i < TEST_CASE_COUNT(expected); i++) {
		char key[300];
		uint16 length;
		ASSERT_EQ(iterator.Traverse(1, key, &length, sizeof(key), &value,
			NULL), STATUS_OK);
		EXPECT_STREQ(key, expected[i]);
		EXPECT_EQ(length, strlen(expected[i]));
	}
	directory->Release();
}


// Forward and backward over many leaves; the end stays the end until a new
// positioning; a buffer too small for a key keeps the position.
TEST(BFSTree, IterationPositions)
{
	make_entries();
	VolumeFixture fixture;
	fixture.image.WriteDirectory(kTree, VolumeFixture::kRoot, "dir", sEntries,
		kManyKeys, kDeepTree);
	BFS::Directory* directory = tree_directory(fixture);
	ASSERT_TRUE(directory != NULL);
	TreeIterator iterator(&directory->Tree());

	char key[300];
	uint16 length;
	off_t value;
	// A value that Traverse() does not give for a plain key, so the first check proves that the 0
	// was written.
	uint16 duplicate = 99;
	// The two extra steps are "." and "..", which sort before the keys; key i - 2 therefore
	// belongs to step i.
	for (int32 i = 0; i < kManyKeys + 2; i++) {
		ASSERT_EQ(iterator.Traverse(1, key, &length, sizeof(key), &value,
			&duplicate), STATUS_OK);
		EXPECT_EQ(duplicate, 0);
		if (i >= 2) {
			EXPECT_STREQ(key, sKeys[i - 2]);
			EXPECT_EQ(value, 1000 + i - 2);
		}
	}
	for (int repeat = 0; repeat < 3; repeat++) {
		EXPECT_EQ(iterator.Traverse(1, key, &length, sizeof(key), &value,
			NULL), STATUS_NO_SUCH_ENTRY);
	}
	// the end keeps the last key as the position: back from it come the
	// keys before it, across leaves, and forward again the ones after
	for (int32 i = kManyKeys - 2; i >= kManyKeys - 21; i--) {
		// Twenty steps back, from key 298 to key 279. With four keys to a leaf this crosses
		// several leaf borders.
		ASSERT_EQ(iterator.Traverse(-1, key, &length, sizeof(key), &value,
			NULL), STATUS_OK);
		EXPECT_STREQ(key, sKeys[i]);
	}
	// Turning round does not repeat key 279, the current position; the next one forward is key
	// 280.
	ASSERT_EQ(iterator.Traverse(1, key, &length, sizeof(key), &value, NULL),
		STATUS_OK);
	EXPECT_STREQ(key, sKeys[kManyKeys - 20]);

	// too small a buffer: the same key comes again with a larger one
	ASSERT_EQ(iterator.Traverse(1, key, &length, 7, &value, NULL),
		STATUS_VALUE_TOO_LARGE);
	// "key0562" has seven characters and needs an eighth byte for the terminator, which is why 7
	// was refused and 8 is enough.
	ASSERT_EQ(iterator.Traverse(1, key, &length, 8, &value, NULL), STATUS_OK);
	EXPECT_STREQ(key, sKeys[kManyKeys - 19]);

	// The end position lies behind the last key, so the walk back counts all 302 entries, the last
	// one included.
	EXPECT_EQ(iterator.Goto(BFS::kEndOfTree), STATUS_OK);
	status_code end;
	EXPECT_EQ(walk(iterator, -1, &end), kManyKeys + 2);
	EXPECT_EQ(end, STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(iterator.Traverse(-1, key, &length, sizeof(key), &value, NULL),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(iterator.Rewind(), STATUS_OK);
	EXPECT_EQ(walk(iterator, 1, &end), kManyKeys + 2);
	EXPECT_EQ(end, STATUS_NO_SUCH_ENTRY);

	// a fresh iterator walking backward starts at the end
	TreeIterator backward(&directory->Tree());
	// The direction of the first step decides where an iterator starts that was not positioned
	// before.
	ASSERT_EQ(backward.Traverse(-1, key, &length, sizeof(key), &value, NULL),
		STATUS_OK);
	EXPECT_STREQ(key, sKeys[kManyKeys - 1]);
	directory->Release();
}


// A key of 256 bytes needs 257 with its terminator. A buffer of 256 gets it cut to 255 characters,
// one of 255 is refused, and one of 257 receives the whole key.
TEST(BFSTree, LongKeysAreCutOnlyForFullBuffers)
{
	static char sLong[257];
	memset(sLong, 'x', 256);
	TreeEntry entries[] = { { sLong, 7, 256 } };
	VolumeFixture fixture;
	fixture.image.WriteDirectory(kTree, VolumeFixture::kRoot, "dir", entries,
		1);
	BFS::Directory* directory = tree_directory(fixture);
	ASSERT_TRUE(directory != NULL);
	TreeIterator iterator(&directory->Tree());
	char key[300];
	uint16 length;
	off_t value;
	// Steps over "." and "..", so that the next key forward is the long one.
	for (int i = 0; i < 2; i++)
		ASSERT_EQ(iterator.Traverse(1, key, &length, 256, &value, NULL),
			STATUS_OK);

	EXPECT_EQ(iterator.Traverse(1, key, &length, 255, &value, NULL),
		STATUS_VALUE_TOO_LARGE);
	// The filler makes the length checks below meaningful: without a terminator written at byte
	// 255, strlen() would run on through the 0x55 bytes.
	memset(key, 0x55, sizeof(key));
	ASSERT_EQ(iterator.Traverse(1, key, &length, 256, &value, NULL),
		STATUS_OK);
	EXPECT_EQ(length, 255);
	EXPECT_EQ(strlen(key), 255);
	EXPECT_EQ(value, 7);

	EXPECT_EQ(iterator.Goto(BFS::kEndOfTree), STATUS_OK);
	// The same key is reached again, now from the end, with one byte more of buffer and therefore
	// uncut.
	ASSERT_EQ(iterator.Traverse(-1, key, &length, 257, &value, NULL),
		STATUS_OK);
	EXPECT_EQ(length, 256);
	EXPECT_EQ(strlen(key), 256);
	directory->Release();
}


namespace {

// A tree of "a" (a plain value), "b" (a fragment of three values), "c" (two
// duplicate nodes of two values each) and "d", in a directory that allows
// duplicates; the duplicate nodes lie after the tree's one leaf.
const off_t kFragmentNode = 2048;
// The tree's header is at 0 and its leaf at 1024, so the fragment node and the two duplicate nodes
// take the next three places, up to 5120.
const off_t kFirstDuplicateNode = 3072;
const off_t kSecondDuplicateNode = 4096;
// Slots in a fragment node are 64 bytes apart, so slot 2 begins at 2048 + 2 * 64 = 2176.
const uint32 kFragmentIndex = 2;


void
write_duplicates(TestVolume& image)
{
	// The top two bits of a value tell what it is: 3 marks a link to a fragment, 2 a link to a
	// duplicate node. Node offsets are multiples of 1024, which leaves the low bits free for the
	// fragment's slot number.
	TreeEntry entries[] = {
		{ ".", kTree }, { "..", VolumeFixture::kRoot }, { "a", 100 },
		{ "b", (int64)(3ULL << 62 | kFragmentNode | kFragmentIndex) },
		{ "c", (int64)(2ULL << 62 | kFirstDuplicateNode) }, { "d", 200 },
	};
	image.WriteInode(kTree, kDirectoryMode | BFS::kAllowDuplicatesMode,
		VolumeFixture::kRoot, "index");
	image.WriteTree(kTree, entries, TEST_CASE_COUNT(entries));
	// Done after WriteTree(), and in both the header and the inode: the size becomes 4096 + 1024 =
	// 5120, so that the links to the added nodes stay inside the tree.
	image.TreeHeader(kTree)->maximum_size = kSecondDuplicateNode + 1024;
	image.Inode(kTree)->data.size = kSecondDuplicateNode + 1024;

	// A slot is eight 64-bit words: the number of values first, then room for seven of them.
	int64* fragment = (int64*)(image.TreeStream(kTree) + kFragmentNode
		+ 64 * kFragmentIndex);
	fragment[0] = 3;
	fragment[1] = 1;
	fragment[2] = 2;
	fragment[3] = 3;

	const off_t nodes[] = { kFirstDuplicateNode, kSecondDuplicateNode };
	for (int n = 0; n < 2; n++) {
		int64* node = (int64*)(image.TreeStream(kTree) + nodes[n]);
		// A duplicate node begins with its left and right links, -1 for none, then the number of
		// values at byte 16 and the values from byte 24. The first node gets 10 and 11, the second
		// 12 and 13.
		node[0] = n == 0 ? -1 : kFirstDuplicateNode;
		node[1] = n == 0 ? kSecondDuplicateNode : -1;
		node[2] = 2;
		node[3] = 10 + 2 * n;
		node[4] = 11 + 2 * n;
	}
}


// What one step forward must give. The duplicate mark is 0 for a plain value, 1 for the first
// value of a list and 2 for those after it.
struct Step {
	const char* key;
	off_t value;
	uint16 duplicate;
};

// The mark stays 2 where "c" goes on from 11 to 12, although that step moves to the second
// duplicate node.
const Step kDuplicateWalk[] = {
	{ ".", VolumeFixture::kFile, 0 }, { "..", VolumeFixture::kRoot, 0 },
	{ "a", 100, 0 },
	{ "b", 1, 1 }, { "b", 2, 2 }, { "b", 3, 2 },
	{ "c", 10, 1 }, { "c", 11, 2 }, { "c", 12, 2 }, { "c", 13, 2 },
	{ "d", 200, 0 },
};

}	// namespace


TEST(BFSTree, DuplicatesAreWalkedOneByOneButNotSearched)
{
	VolumeFixture fixture;
	write_duplicates(fixture.image);

	BFS::Directory* directory = tree_directory(fixture);
	ASSERT_TRUE(directory != NULL);
	BPlusTree& tree = directory->Tree();
	ASSERT_EQ(tree.InitCheck(), STATUS_OK);
	EXPECT_TRUE(tree.AllowsDuplicates());
	off_t value;
	// A search could return just one of several values, so a tree that allows duplicates refuses
	// it altogether, even for "a", which has a single value.
	EXPECT_EQ(tree.Find((const uint8*)"a", 1, &value),
		STATUS_BAD_ARGUMENT_TYPE);
	EXPECT_TRUE(directory->LookupDontTraverse("a") == NULL);

	TreeIterator iterator(&tree);
	for (size_t i = 0; i < TEST_CASE_COUNT(kDuplicateWalk); i++) {
		test_set_context("step %zu", i);
		char key[16];
		memset(key, 0, sizeof(key));
		// For the later values of a list the buffer already holds the expected key, so the test
		// also accepts a Traverse() that leaves it untouched. For a first or plain value it is
		// empty, and the key has to be written.
		if (i > 0 && kDuplicateWalk[i].duplicate == 2)
			strcpy(key, kDuplicateWalk[i].key);
		uint16 length = 0;
		uint16 duplicate = 99;
		ASSERT_EQ(iterator.Traverse(1, key, &length, sizeof(key), &value,
			&duplicate), STATUS_OK);
		EXPECT_STREQ(key, kDuplicateWalk[i].key);
		EXPECT_EQ(value, kDuplicateWalk[i].value);
		EXPECT_EQ(duplicate, kDuplicateWalk[i].duplicate);
	}
	test_clear_context();
	char key[16];
	uint16 length;
	EXPECT_EQ(iterator.Traverse(1, key, &length, sizeof(key), &value, NULL),
		STATUS_NO_SUCH_ENTRY);
	directory->Release();
}


// Duplicate lists that would be read outside their node or fragment are
// refused where the walk enters them; a loop of duplicate nodes ends the
// list.
TEST(BFSTree, DamagedDuplicateLists)
{
	// The intact tree gives 11 values: four plain ones, three of "b" and four of "c". For a
	// refused list the count stops before its key, at 3 for "b" and 6 for "c". A duplicate node of
	// 1024 bytes has 24 bytes of links and count, so (1024 - 24) / 8 = 125 values fit; with 125
	// instead of 2 in the first node the total grows by 123.
	static const struct {
		const char* what;
		void (*change)(uint8* tree);
		status_code status;
		int32 values;
	} kCases[] = {
		{ "as written", [](uint8*) {}, STATUS_OK, 11 },
		{ "a fragment slot past the node",
			[](uint8* tree) {
				// key "b" is key 3 of the leaf at 1024
				bplustree_node* leaf = (bplustree_node*)(tree + 1024);
				// A node has slots 0 to 15; slot 16 would begin at 2048 + 16 * 64 = 3072, in the
				// next node.
				int64 link = 3LL << 62 | kFragmentNode | 16;
				memcpy((uint8*)leaf->Values() + 3 * 8, &link, 8);
			}, STATUS_BAD_DATA, 3 },
		{ "a fragment of eight values",
			[](uint8* tree) {
				*(int64*)(tree + kFragmentNode + 64 * kFragmentIndex) = 8;
			}, STATUS_BAD_DATA, 3 },
		{ "a fragment of seven values, the most it holds",
			[](uint8* tree) {
				*(int64*)(tree + kFragmentNode + 64 * kFragmentIndex) = 7;
			}, STATUS_OK, 15 },
		{ "an empty fragment",
			[](uint8* tree) {
				*(int64*)(tree + kFragmentNode + 64 * kFragmentIndex) = 0;
			}, STATUS_OK, 9 },
		{ "a duplicate node of more values than it holds",
			[](uint8* tree) {
				*(int64*)(tree + kFirstDuplicateNode + 16) = 126;
			}, STATUS_BAD_DATA, 6 },
		{ "a duplicate node of 125 values, the most it holds",
			[](uint8* tree) {
				*(int64*)(tree + kFirstDuplicateNode + 16) = 125;
			}, STATUS_OK, 11 + 123 },
		{ "a second duplicate node that is too full",
			[](uint8* tree) {
				*(int64*)(tree + kSecondDuplicateNode + 16) = 200;
			}, STATUS_OK, 9 },
		{ "duplicate nodes in a loop",
			[](uint8* tree) {
				// The way back to the first node must not repeat its values: the list ends after
				// 13, and "d" still follows.
				int64* second = (int64*)(tree + kSecondDuplicateNode);
				second[1] = kFirstDuplicateNode;
			}, STATUS_OK, 11 },
		{ "a duplicate node linked to itself",
			[](uint8* tree) {
				((int64*)(tree + kFirstDuplicateNode))[1] = kFirstDuplicateNode;
			}, STATUS_OK, 9 },
		{ "a duplicate link past the tree",
			[](uint8* tree) {
				bplustree_node* leaf = (bplustree_node*)(tree + 1024);
				// The type bits are right, but the offset is far beyond the 5120 bytes of the
				// tree, so the node cannot be loaded.
				int64 link = 2LL << 62 | (1LL << 40);
				// "c" is key 4 of the leaf, with eight bytes to a value. The copy is bytewise
				// because the values need not be aligned in the node.
				memcpy((uint8*)leaf->Values() + 4 * 8, &link, 8);
			}, STATUS_ERROR, 6 },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		write_duplicates(fixture.image);
		kCases[i].change(fixture.image.TreeStream(kTree));

		BFS::Directory* directory = tree_directory(fixture);
		ASSERT_TRUE(directory != NULL);
		TreeIterator iterator(&directory->Tree());
		status_code end;
		// The limit lies well above the largest expected count, 134, and stops the walk early if a
		// loop is not noticed.
		int32 values = walk(iterator, 1, &end, 1000);
		if (kCases[i].status == STATUS_OK) {
			// A list cut short does not end the walk with an error; it goes on to the last key.
			EXPECT_EQ(end, STATUS_NO_SUCH_ENTRY);
			EXPECT_EQ(values, kCases[i].values);
		} else {
			EXPECT_EQ(end, kCases[i].status);
			EXPECT_EQ(values, kCases[i].values);
			// the walk goes on after the refused key
			int32 rest = walk(iterator, 1, &end, 1000);
			EXPECT_EQ(end, STATUS_NO_SUCH_ENTRY);
			// At least "d" must follow. The exact number depends on the refused key: after "b" the
			// values of "c" come as well.
			EXPECT_GE(rest, 1);
		}
		directory->Release();
	}
	test_clear_context();
}


// Damaged nodes of a three-level tree: refused when loaded, and loops in its
// links end searches and walks with an error.
TEST(BFSTree, DamagedNodes)
{
	make_entries();
	// 20 keys and the two dot entries: six leaves of four keys (nodes 0-5;
	// node 2 holds key0012 to key0018), two inner nodes above them (6, 7)
	// and the root (8)
	static const off_t kLeaf = TestVolume::TreeNodeOffset(kDeepTree, 2);
	// Searches are made for key0014, the second key of the damaged leaf. Leaves 0 and 1 hold "."
	// to key0010, eight entries, so a walk that cannot load leaf 2 ends after 8.
	static const struct {
		const char* what;
		void (*change)(TestVolume& image);
		status_code find;
		status_code walkEnd;
		int32 walked;
		const char* line;
		// a refused move to another leaf is refused again
		bool stuck;
	} kCases[] = {
		{ "as written", [](TestVolume&) {}, STATUS_OK,
			STATUS_NO_SUCH_ENTRY, 22, NULL, false },
		{ "a leaf whose values end past the node",
			[](TestVolume& image) {
				// 150 keys need 1500 bytes for lengths and values alone, more than the whole node.
				image.TreeNode(kTree, kLeaf)->all_key_count = 150;
			}, STATUS_ERROR, STATUS_ERROR, 8, "bfs: invalid node [", false },
		{ "a leaf whose key data ends past the node",
			[](TestVolume& image) {
				image.TreeNode(kTree, kLeaf)->all_key_length = 1020;
			}, STATUS_ERROR, STATUS_ERROR, 8,
			"read from offset 3072 (block ", false },
		{ "a sibling link of 0",
			[](TestVolume& image) {
				// A link of 0 would lead to the tree header. The leaf is refused for it although
				// neither the search nor the walk forward needs its left link.
				image.TreeNode(kTree, kLeaf)->left_link = 0;
			}, STATUS_ERROR, STATUS_ERROR, 8,
			"bfs: b+tree node at 3072 could not be loaded, inode 2\n", false },
		{ "a sibling link past the last node",
			[](TestVolume& image) {
				// The nine nodes lie at 1024 to 9216, so 10 * 1024 is the first offset past them.
				image.TreeNode(kTree, kLeaf)->right_link = 10 * 1024;
			}, STATUS_ERROR, STATUS_ERROR, 8, NULL, false },
		{ "an overflow link in a leaf past the tree",
			[](TestVolume& image) {
				image.TreeNode(kTree, kLeaf)->overflow_link = 1 << 30;
			}, STATUS_ERROR, STATUS_ERROR, 8, NULL, false },
		{ "a key-length index that goes backwards",
			[](TestVolume& image) {
				// The index holds the end of each key, 7, 14, 21 and 28 here. With 2 as the second
				// end, that key would have a negative length; the first is intact, so the walk
				// gets 8 + 1 = 9.
				bplustree_node* leaf = image.TreeNode(kTree, kLeaf);
				((uint16*)leaf->KeyLengths())[1] = 2;
			}, STATUS_BAD_DATA, STATUS_BAD_DATA, 9, NULL, false },
		{ "a key longer than 256 bytes",
			[](TestVolume& image) {
				// The second end is raised as well, so that the index still ascends and the length
				// of the first key is the only thing wrong.
				bplustree_node* leaf = image.TreeNode(kTree, kLeaf);
				((uint16*)leaf->KeyLengths())[0] = 300;
				((uint16*)leaf->KeyLengths())[1] = 301;
			}, STATUS_BAD_DATA, STATUS_BAD_DATA, 8, NULL, false },
		{ "a key that runs past the node",
			[](TestVolume& image) {
				// The first two keys keep their ends, so key0014 is found and the walk reaches 8 +
				// 2 = 10 before the third key, which would run from 14 to 800.
				bplustree_node* leaf = image.TreeNode(kTree, kLeaf);
				((uint16*)leaf->KeyLengths())[2] = 800;
				((uint16*)leaf->KeyLengths())[3] = 1000;
			}, STATUS_OK, STATUS_BAD_DATA, 10, NULL, false },
		{ "an inner node whose child is itself",
			[](TestVolume& image) {
				off_t self = TestVolume::TreeNodeOffset(kDeepTree, 6);
				bplustree_node* inner = image.TreeNode(kTree, self);
				// Both ways down are bent: the walk starts through the first child, and the search
				// for key0014 goes through the overflow link to reach leaf 2.
				memcpy((uint8*)inner->Values(), &self, 8);
				inner->overflow_link = self;
			}, STATUS_ERROR, STATUS_ERROR, 0, "bfs: Goto fails\n", false },
		{ "an inner node whose child is the root",
			[](TestVolume& image) {
				bplustree_node* inner = image.TreeNode(kTree,
					TestVolume::TreeNodeOffset(kDeepTree, 6));
				// This loop takes two nodes, the root and node 6, so comparing a child with its
				// own parent would not notice it.
				off_t root = TestVolume::TreeNodeOffset(kDeepTree, 8);
				memcpy((uint8*)inner->Values(), &root, 8);
				inner->overflow_link = root;
			}, STATUS_ERROR, STATUS_ERROR, 0, "bfs: Goto fails\n", false },
		{ "leaves linked in a loop",
			[](TestVolume& image) {
				// Leaves 0 to 3 give 16 values and leaf 1 gives its four again before the walk is
				// refused, hence 20. The search comes down from the root and does not meet the
				// loop.
				image.TreeNode(kTree, TestVolume::TreeNodeOffset(kDeepTree, 3))
					->right_link = TestVolume::TreeNodeOffset(kDeepTree, 1);
			}, STATUS_OK, STATUS_BAD_DATA, 20, NULL, true },
		{ "a leaf linked to itself",
			[](TestVolume& image) {
				image.TreeNode(kTree, TestVolume::TreeNodeOffset(kDeepTree, 0))
					->right_link = TestVolume::TreeNodeOffset(kDeepTree, 0);
			}, STATUS_OK, STATUS_BAD_DATA, 4, NULL, true },
		{ "empty leaves linked in a loop",
			[](TestVolume& image) {
				// Without keys a single step would pass from leaf to leaf with nothing to return,
				// so the loop has to be noticed inside one Traverse() call and not between calls.
				for (int32 n = 1; n <= 3; n++) {
					image.TreeNode(kTree,
						TestVolume::TreeNodeOffset(kDeepTree, n))
						->all_key_count = 0;
				}
				image.TreeNode(kTree, TestVolume::TreeNodeOffset(kDeepTree, 3))
					->right_link = TestVolume::TreeNodeOffset(kDeepTree, 1);
			}, STATUS_NO_SUCH_ENTRY, STATUS_BAD_DATA, 4, NULL, true },
		{ "a leaf linked to an inner node",
			[](TestVolume& image) {
				// Leaf 5 is the last one, so all 22 values come first; the step beyond must then
				// be refused instead of reading an inner node's children as values.
				image.TreeNode(kTree, TestVolume::TreeNodeOffset(kDeepTree, 5))
					->right_link = TestVolume::TreeNodeOffset(kDeepTree, 7);
			}, STATUS_OK, STATUS_BAD_DATA, 22, NULL, true },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		fixture.image.WriteDirectory(kTree, VolumeFixture::kRoot, "dir",
			sEntries, 20, kDeepTree);
		kCases[i].change(fixture.image);
		BFS::Directory* directory = tree_directory(fixture);
		ASSERT_TRUE(directory != NULL);
		BPlusTree& tree = directory->Tree();
		// The set-up still succeeds because the root is intact; the damage shows when a search or
		// walk loads the node.
		ASSERT_EQ(tree.InitCheck(), STATUS_OK);

		// Taken before the search, so the expected line may come from the search or from the walk.
		size_t log = debug_log_position();
		off_t value;
		EXPECT_EQ(tree.Find((const uint8*)"key0014", 7, &value),
			kCases[i].find);
		TreeIterator iterator(&tree);
		status_code end;
		EXPECT_EQ(walk(iterator, 1, &end), kCases[i].walked);
		EXPECT_EQ(end, kCases[i].walkEnd);
		if (kCases[i].line != NULL)
			EXPECT_TRUE(log_contains_since(log, kCases[i].line));
		// a refused step is refused again, it never moves on into a loop
		if (kCases[i].stuck) {
			EXPECT_EQ(walk(iterator, 1, &end), 0);
			EXPECT_EQ(end, STATUS_BAD_DATA);
		}
		directory->Release();
	}
	test_clear_context();
}


// In nodes of 2 KiB a duplicate node could hold more values than 8-bit
// indices address: such a list is refused, one of 127 values is walked.
TEST(BFSTree, DuplicateListsOfAtMost127Values)
{
	// The last accepted count, the first refused one, and one well above that still fits into the
	// node.
	static const int32 kCounts[] = { 127, 128, 200 };
	for (size_t i = 0; i < TEST_CASE_COUNT(kCounts); i++) {
		test_set_context("%d values", (int)kCounts[i]);
		// A node may not be larger than a block, so nodes of 2048 bytes need a volume with blocks
		// of that size. In nodes of 1024 bytes 125 values are the most that fit, and the limit of
		// 127 could not be reached.
		VolumeFixture fixture(2048, 1024, 10);
		const off_t kDuplicateNode = 4096;
		TreeEntry entries[] = {
			{ "c", (int64)(2ULL << 62 | kDuplicateNode) },
		};
		fixture.image.WriteInode(kTree,
			kDirectoryMode | BFS::kAllowDuplicatesMode, VolumeFixture::kRoot,
			"index");
		fixture.image.WriteTree(kTree, entries, 1,
			TreeShape{ 2048, 8, 4, 0 });
		// Header, leaf and duplicate node take 2048 bytes each, 6144 in all.
		fixture.image.TreeHeader(kTree)->maximum_size = kDuplicateNode + 2048;
		fixture.image.Inode(kTree)->data.size = kDuplicateNode + 2048;
		int64* node = (int64*)(fixture.image.TreeStream(kTree)
			+ kDuplicateNode);
		node[0] = node[1] = -1;
		node[2] = kCounts[i];
		// The bound of 256 words keeps the writes inside the 2048-byte node if a larger count is
		// added to the list; 200 values end at word 202.
		for (int32 v = 0; v < kCounts[i] && 3 + v < 256; v++)
			node[3 + v] = 50 + v;

		BFS::Directory* directory = tree_directory(fixture);
		ASSERT_TRUE(directory != NULL);
		TreeIterator iterator(&directory->Tree());
		status_code end;
		int32 values = walk(iterator, 1, &end, 1000);
		EXPECT_EQ(end, kCounts[i] <= 127 ? STATUS_NO_SUCH_ENTRY
			: STATUS_BAD_DATA);
		// The tree has no dot entries, so the values of "c" are the whole walk, and a refused list
		// gives none of them, not the first 127.
		EXPECT_EQ(values, kCounts[i] <= 127 ? kCounts[i] : 0);
		directory->Release();
	}
	test_clear_context();
}
