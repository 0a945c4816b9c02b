// BFS directories as VFS nodes: listing into buffers of every size, the end
// of a listing and Rewind, the nodes of a listing, emptiness, lookups by
// name, and paths and links through a mounted volume.

#include <dirent.h>
#include <stdio.h>

#include "directory.h"
#include "test.h"
#include "test_volume.h"

using namespace bfs_test;

namespace {

// Builds small BFS volumes in memory, some of them damaged, and checks how BFS::Directory lists
// them, finds names in them and judges them empty. Inodes and trees go into the image first; only
// then is a node asked for or the image mounted, because the volume keeps what it has read. A
// listing runs on a cookie: Open makes it, GetNextEntry or GetNextNode moves it on, Rewind resets
// it, and Close comes before the directory's Release. listed_directory refills the shared sInodes
// on each call, so expectations taken from it hold for the latest volume built.
const int64 kDirectory = VolumeFixture::kFile;

// Both arrays are static and so start zeroed; make_names leaves the last byte of each alone as the
// terminator.
char sLongName[257];	// 256 bytes
char sHugeName[70000];
// the inodes of "abcd", "b", "x" and the long name
int64 sInodes[4];


void
make_names()
{
	memset(sLongName, 'L', 256);
	memset(sHugeName, 'x', sizeof(sHugeName) - 1);
}


// A directory at kDirectory holding files "abcd", "b", "x" and one of a
// 256-byte name; their inodes follow it, the first one damaged when asked.
BFS::Directory*
listed_directory(VolumeFixture& fixture, bool damageFirstInode = false)
{
	// The last key points to sLongName, so it has to be filled before the tree is written.
	make_names();
	TestVolume& image = fixture.image;
	TreeEntry entries[] = {
		{ "abcd", 0 }, { "b", 0 }, { "x", 0 }, { sLongName, 0, 256 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(entries); i++) {
		// The index ties things together: sInodes[i] is the inode of entries[i], and its file is
		// 10 * i bytes long. NodesOfAListing relies on this for its sizes.
		entries[i].value = sInodes[i] = image.NewInode();
		char name[257];
		strlcpy(name, entries[i].key, sizeof(name));
		image.WriteFile(entries[i].value, kDirectory, name, kSmallFile,
			10 * i);
	}
	// Two keys go into a leaf, so the two dot entries and four names spread over three leaves and
	// a listing has to cross from leaf to leaf.
	image.WriteDirectory(kDirectory, VolumeFixture::kRoot, "dir", entries,
		TEST_CASE_COUNT(entries), TreeShape{ 1024, 2, 2, 0 });
	// The name stays in the tree, but its inode fails the check and gives no node.
	if (damageFirstInode)
		image.Inode(sInodes[0])->magic1 = 0;
	// A NULL from NodeAt passes through the cast, so callers test for it; they also release the
	// directory.
	return (BFS::Directory*)fixture.NodeAt(kDirectory);
}


// The order is by byte value, not the order of creation: '.' is 0x2e, 'L' 0x4c and 'a' 0x61. The
// long name is recognized by its first letter.
const char* const kListing[] = { ".", "..", "L", "abcd", "b", "x" };


// A small file in the directory at kDirectory, for entries to lead to.
int64
new_file(TestVolume& image)
{
	int64 file = image.NewInode();
	image.WriteFile(file, kDirectory, "file", kSmallFile, 10);
	return file;
}

}	// namespace


TEST(BFSDirectory, ListingIntoBuffers)
{
	VolumeFixture fixture;
	BFS::Directory* directory = listed_directory(fixture);
	ASSERT_TRUE(directory != NULL);
	void* cookie;
	ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);

	char name[300];
	// The second pass shows that Rewind works after the end was reached. The last Rewind also
	// leaves the cookie at the start for the buffer checks below.
	for (int pass = 0; pass < 2; pass++) {
		for (size_t i = 0; i < TEST_CASE_COUNT(kListing); i++) {
			test_set_context("pass %d, entry %zu", pass, i);
			// The fill is not zero, so a name returned without its terminator would come out too
			// long.
			memset(name, 0x55, sizeof(name));
			ASSERT_EQ(directory->GetNextEntry(cookie, name, 256), STATUS_OK);
			if (kListing[i][0] == 'L') {
				// the 256-byte name is cut to 255 bytes and terminated
				EXPECT_EQ(strlen(name), 255);
				EXPECT_EQ(strspn(name, "L"), 255);
			} else
				EXPECT_STREQ(name, kListing[i]);
		}
		test_clear_context();
		for (int repeat = 0; repeat < 3; repeat++) {
			EXPECT_EQ(directory->GetNextEntry(cookie, name, 256),
				STATUS_NO_SUCH_ENTRY);
		}
		EXPECT_EQ(directory->Rewind(cookie), STATUS_OK);
	}

	// too short a buffer, for the name and its terminator: the same entry
	// comes again with a larger one
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(directory->GetNextEntry(cookie, name, 256), STATUS_OK);
	// With ".", ".." and the long name consumed, "abcd" is next and needs 4 + 1 = 5 bytes. The
	// refusals at 4 and 0 must not move the cookie, or size 5 would give "b".
	EXPECT_EQ(directory->GetNextEntry(cookie, name, 4), STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(directory->GetNextEntry(cookie, name, 0), STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(directory->GetNextEntry(cookie, name, 5), STATUS_OK);
	EXPECT_STREQ(name, "abcd");
	// a buffer beyond 16-bit sizes is not taken for a small one
	EXPECT_EQ(directory->GetNextEntry(cookie, name, 65536 + 1), STATUS_OK);
	// 65537 cut to 16 bits is 1, which would be too short for "b" and its terminator.
	EXPECT_STREQ(name, "b");

	EXPECT_EQ(directory->Close(cookie), STATUS_OK);
	directory->Release();
}


TEST(BFSDirectory, NodesOfAListing)
{
	VolumeFixture fixture;
	BFS::Directory* directory = listed_directory(fixture);
	ASSERT_TRUE(directory != NULL);
	void* cookie;
	ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);

	// Filled in after listed_directory has run, since it copies the inode numbers stored there.
	// The rows follow kListing, so the long name, last in sInodes, comes third with its 30 bytes.
	const struct {
		int32 type;
		ino_t inode;
		off_t size;
	} kNodes[] = {
		{ S_IFDIR, kDirectory, 0 }, { S_IFDIR, VolumeFixture::kRoot, 0 },
		{ S_IFREG, sInodes[3], 30 }, { S_IFREG, sInodes[0], 0 },
		{ S_IFREG, sInodes[1], 10 }, { S_IFREG, sInodes[2], 20 },
	};
	Node* kept = NULL;
	for (size_t i = 0; i < TEST_CASE_COUNT(kNodes); i++) {
		test_set_context("entry %zu", i);
		Node* node = NULL;
		ASSERT_EQ(directory->GetNextNode(cookie, &node), STATUS_OK);
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(node->Type(), kNodes[i].type);
		EXPECT_EQ(node->Inode(), kNodes[i].inode);
		EXPECT_EQ(node->Size(), kNodes[i].size);
		// Nodes from GetNextNode are not released by the test. It takes a reference of its own to
		// entry 3, "abcd", because it uses that node after the cookie is closed.
		if (i == 3) {
			node->Acquire();
			kept = node;
		}
	}
	test_clear_context();
	Node* node;
	EXPECT_EQ(directory->GetNextNode(cookie, &node), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(directory->Close(cookie), STATUS_OK);

	// a node acquired from the listing outlives the cookie
	char name[16];
	EXPECT_EQ(kept->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "abcd");
	kept->Release();

	directory->Release();

	// an entry whose inode is damaged has no node; the image is damaged
	// before the volume is opened, since the volume keeps what it read
	VolumeFixture damaged;
	// This overwrites sInodes with the inodes of the second volume, which the check on "b" below
	// needs.
	directory = listed_directory(damaged, true);
	ASSERT_TRUE(directory != NULL);
	ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(directory->GetNextNode(cookie, &node), STATUS_OK);
	// The fourth entry is the damaged "abcd". Unlike the end of a listing, this error is not
	// final: the cookie moves past the entry and the next call gives "b".
	EXPECT_EQ(directory->GetNextNode(cookie, &node), STATUS_ERROR);
	EXPECT_EQ(directory->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node->Inode(), sInodes[1]);
	EXPECT_EQ(directory->Close(cookie), STATUS_OK);
	directory->Release();
}


TEST(BFSDirectory, Emptiness)
{
	static const int32 kIndexMode = 0x20000000 | 0x01000000 | 0644;
	static const int32 kAttributesMode = 0x08000000 | 0644;
	// The rows rule out shortcuts. "+" (0x2b) sorts before "." (0x2e), so the first key need not
	// be a dot entry; a second ".." is a third key and counts as content; and in an index or
	// attribute directory, which has no dot entries of its own, a lone "." or ".." is an ordinary
	// entry.
	static const struct {
		const char* what;
		int32 mode;
		bool dotEntries;
		TreeEntry entries[3];
		int32 count;
		bool empty;
	} kCases[] = {
		{ "only dot entries", kDirectoryMode, true, {}, 0, true },
		{ "one entry", kDirectoryMode, true, { { "kernel", 9 } }, 1, false },
		{ "an entry sorted before the dots", kDirectoryMode, true,
			{ { "+", 9 } }, 1, false },
		{ "a third entry that is a dot entry too", kDirectoryMode, true,
			{ { "..", 9 } }, 1, false },
		{ "an index with no entries", kIndexMode, false, {}, 0, true },
		{ "an index with one entry", kIndexMode, false, { { ".", 9 } }, 1,
			false },
		{ "attributes with one entry", kAttributesMode, false,
			{ { "..", 9 } }, 1, false },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		TestVolume& image = fixture.image;
		// WriteDirectory supplies the dot entries; writing inode and tree separately leaves them
		// out.
		if (kCases[i].dotEntries) {
			image.WriteDirectory(kDirectory, VolumeFixture::kRoot, "dir",
				kCases[i].entries, kCases[i].count, kDefaultTree,
				kCases[i].mode);
		} else {
			image.WriteInode(kDirectory, kCases[i].mode, VolumeFixture::kRoot,
				"dir");
			image.WriteTree(kDirectory, kCases[i].entries, kCases[i].count);
		}
		Node* node = fixture.NodeAt(kDirectory);
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(((BFS::Directory*)node)->IsEmpty(), kCases[i].empty);
		node->Release();
	}
	test_clear_context();

	// a tree whose first key cannot be read counts as empty
	VolumeFixture fixture;
	TreeEntry entries[] = { { "kernel", 9 } };
	fixture.image.WriteDirectory(kDirectory, VolumeFixture::kRoot, "dir",
		entries, 1);
	// The first key is the one-byte ".", so a length of 400 reaches far beyond the 1 + 2 + 6 = 9
	// bytes of keys in this tree.
	bplustree_node* leaf = fixture.image.TreeNode(kDirectory, 1024);
	((uint16*)leaf->KeyLengths())[0] = 400;
	Node* node = fixture.NodeAt(kDirectory);
	ASSERT_TRUE(node != NULL);
	EXPECT_TRUE(((BFS::Directory*)node)->IsEmpty());
	node->Release();
}


TEST(BFSDirectory, LookupByName)
{
	VolumeFixture fixture;
	BFS::Directory* directory = listed_directory(fixture);
	ASSERT_TRUE(directory != NULL);

	// Inode 0 marks names that must not be found. sHugeName has 69999 characters, so starting
	// 65537 before its end gives a string of that length, and 65537 cut to 16 bits is 1. The last
	// row has 257 characters, one more than the longest name in the tree.
	const struct {
		const char* name;
		ino_t inode;
	} kCases[] = {
		{ "abcd", sInodes[0] }, { "b", sInodes[1] }, { "x", sInodes[2] },
		{ sLongName, sInodes[3] },
		{ ".", kDirectory }, { "..", VolumeFixture::kRoot },
		{ "abc", 0 }, { "abcde", 0 }, { "", 0 },
		// longer than any key; cut to 16 bits it would be "x"
		{ sHugeName + sizeof(sHugeName) - 1 - 65537, 0 },
		{ sHugeName + sizeof(sHugeName) - 1 - 257, 0 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		Node* node = directory->LookupDontTraverse(kCases[i].name);
		EXPECT_EQ(node != NULL ? node->Inode() : 0, kCases[i].inode);
		// A node found by lookup carries a reference for the caller to give back, unlike the nodes
		// of a listing.
		if (node != NULL)
			node->Release();
	}
	test_clear_context();

	EXPECT_TRUE(directory->CreateFile("new", 0644, NULL) == STATUS_READ_ONLY);
	EXPECT_EQ(directory->ReadAt(NULL, 0, sLongName, 1), STATUS_ERROR);
	EXPECT_EQ(directory->Size(), 0);
	directory->Release();
}


TEST(BFSDirectory, NonStringKeysAreListedTerminated)
{
	VolumeFixture fixture;
	// The length is given because the key is bytes, not a string. No dot entries are written, so
	// this key comes first in the listing.
	TreeEntry entries[] = { { "\x01\x02\x03\x04", 7, 4 } };
	fixture.image.WriteInode(kDirectory, kDirectoryMode, VolumeFixture::kRoot,
		"dir");
	fixture.image.WriteTree(kDirectory, entries, 1,
		TreeShape{ 1024, 8, 4, 2 });
	BFS::Directory* directory = (BFS::Directory*)fixture.NodeAt(kDirectory);
	ASSERT_TRUE(directory != NULL);
	void* cookie;
	ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);
	char name[8];
	memset(name, 0x55, sizeof(name));
	EXPECT_EQ(directory->GetNextEntry(cookie, name, 4), STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(directory->GetNextEntry(cookie, name, 5), STATUS_OK);
	// Five bytes take in the literal's own terminator, so the fifth must have become 0 over the
	// 0x55 fill.
	EXPECT_EQ(memcmp(name, "\x01\x02\x03\x04", 5), 0);
	EXPECT_EQ(directory->Close(cookie), STATUS_OK);
	directory->Release();
}


// Entries whose names no path reaches, and dot entries that lead elsewhere,
// are neither listed nor found; the entries around them are.
TEST(BFSDirectory, CorruptEntriesAreSkipped)
{
	// stands for a file's inode, which the image allocates
	const int64 kOther = -1;
	// "F_02\0x" carries its length of 6, since a string would end at the NUL; for the same reason
	// the row has no name to look up. Where logged is NULL, the log is not checked.
	static const struct {
		const char* what;
		TreeEntry extra;	// a null key: none
		int64 dot;
		int64 dotDot;
		const char* listing;
		const char* lookup;		// is not found
		const char* logged;
	} kCases[] = {
		{ "a name holding a slash", { "F/02", kOther }, kDirectory,
			VolumeFixture::kRoot, ".,..,F_01,F_03", "F/02",
			"bfs: directory 2: skipping the corrupt entry \"F/02\"\n" },
		{ "a name that is a slash", { "/", kOther }, kDirectory,
			VolumeFixture::kRoot, ".,..,F_01,F_03", "/", NULL },
		{ "a name holding a NUL", { "F_02\0x", kOther, 6 }, kDirectory,
			VolumeFixture::kRoot, ".,..,F_01,F_03", NULL, NULL },
		{ "an empty name", { "", kOther }, kDirectory, VolumeFixture::kRoot,
			".,..,F_01,F_03", "", NULL },
		{ "\".\" leading to another inode", { NULL }, kOther,
			VolumeFixture::kRoot, "..,F_01,F_03", ".",
			"bfs: directory 2: skipping the corrupt entry \".\"\n" },
		{ "\"..\" leading to another inode than the parent", { NULL },
			kDirectory, kOther, ".,F_01,F_03", "..", NULL },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		TestVolume& image = fixture.image;
		int64 file = new_file(image);
		TreeEntry entries[] = {
			{ ".", kCases[i].dot }, { "..", kCases[i].dotDot },
			{ "F_01", file }, { "F_03", file }, kCases[i].extra,
		};
		// The extra entry is last in the array, so one less in the count leaves it out. This works
		// only before the sorting below moves it.
		int32 count = TEST_CASE_COUNT(entries)
			- (kCases[i].extra.key == NULL ? 1 : 0);
		// The file's inode is known only once the image has allocated it, so kOther is replaced
		// here, for each volume anew.
		for (int32 j = 0; j < count; j++) {
			if (entries[j].value == kOther)
				entries[j].value = file;
		}
		// Tree keys have to be in byte order, and the extra names belong in different places: ""
		// before ".", "/" after ".." and "F/02" before "F_01".
		TestVolume::sort_entries(entries, count);
		image.WriteInode(kDirectory, kDirectoryMode, VolumeFixture::kRoot,
			"dir");
		image.WriteTree(kDirectory, entries, count);
		BFS::Directory* directory = (BFS::Directory*)fixture.NodeAt(kDirectory);
		ASSERT_TRUE(directory != NULL);

		// Taken before the listing starts, so a message from an earlier case cannot satisfy this
		// one.
		size_t log = debug_log_position();
		void* cookie;
		ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);
		char listing[64] = "";
		char name[256];
		status_code status;
		while ((status = directory->GetNextEntry(cookie, name, sizeof(name)))
				== STATUS_OK) {
			if (listing[0] != '\0')
				strlcat(listing, ",", sizeof(listing));
			strlcat(listing, name, sizeof(listing));
		}
		EXPECT_EQ(status, STATUS_NO_SUCH_ENTRY);
		EXPECT_STREQ(listing, kCases[i].listing);
		if (kCases[i].logged != NULL)
			EXPECT_TRUE(log_contains_since(log, kCases[i].logged));

		// the nodes of the listing skip the same entries
		int32 nodes = 0;
		Node* node;
		EXPECT_EQ(directory->Rewind(cookie), STATUS_OK);
		while (directory->GetNextNode(cookie, &node) == STATUS_OK)
			nodes++;
		// One more than the commas: ".,..,F_01,F_03" has three and means four nodes.
		int32 names = 1;
		for (const char* c = kCases[i].listing; *c != '\0'; c++)
			names += *c == ',';
		EXPECT_EQ(nodes, names);
		EXPECT_EQ(directory->Close(cookie), STATUS_OK);

		if (kCases[i].lookup != NULL)
			EXPECT_TRUE(directory->LookupDontTraverse(kCases[i].lookup) == NULL);
		node = directory->LookupDontTraverse("F_03");
		EXPECT_TRUE(node != NULL);
		if (node != NULL)
			node->Release();
		directory->Release();
	}
	test_clear_context();
}


// A leaf whose sibling link leads back to an earlier leaf ends the listing
// with an error, and nothing of the walk around again is listed.
TEST(BFSDirectory, ListingsThatLeadBackEndWithAnError)
{
	// the two dot entries and 20 names, four to a leaf: leaves 0 to 5
	static char names[20][8];
	TreeEntry entries[20];
	for (int32 i = 0; i < 20; i++) {
		// Two digits keep byte order and number order the same. Leaf 0 holds ".", "..", "n00" and
		// "n01", leaf 1 starts at "n02", and leaf 5 has only the last two names.
		snprintf(names[i], sizeof(names[i]), "n%02d", (int)i);
		entries[i] = TreeEntry{ names[i], 0 };
	}
	const TreeShape kShape = { 1024, 4, 2, 0 };
	// With leaf 3 linked to leaf 1, 4 * 4 = 16 entries come out up to "n13"; "n02" would follow,
	// which is out of order. Leaves without keys offer no name to compare, so a loop of them has
	// to be noticed in another way.
	static const struct {
		const char* what;
		int32 leaf;
		int32 linkedTo;
		int32 emptied;		// leaves 1 to this one hold no keys
		int32 listed;
		// found by the order of the names, not by the loop of leaves
		bool outOfOrder;
	} kCases[] = {
		{ "a leaf linked to an earlier one", 3, 1, 0, 16, true },
		{ "a leaf linked to itself", 0, 0, 0, 4, false },
		{ "the last leaf linked to the first", 5, 0, 0, 22, true },
		{ "empty leaves linked in a loop", 3, 1, 3, 4, false },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		VolumeFixture fixture;
		TestVolume& image = fixture.image;
		int64 file = new_file(image);
		for (int32 j = 0; j < 20; j++)
			entries[j].value = file;
		image.WriteDirectory(kDirectory, VolumeFixture::kRoot, "dir", entries,
			20, kShape);
		for (int32 leaf = 1; leaf <= kCases[i].emptied; leaf++) {
			image.TreeNode(kDirectory, TestVolume::TreeNodeOffset(kShape, leaf))
				->all_key_count = 0;
		}
		image.TreeNode(kDirectory,
			TestVolume::TreeNodeOffset(kShape, kCases[i].leaf))->right_link
				= TestVolume::TreeNodeOffset(kShape, kCases[i].linkedTo);
		BFS::Directory* directory = (BFS::Directory*)fixture.NodeAt(kDirectory);
		ASSERT_TRUE(directory != NULL);

		for (int pass = 0; pass < 2; pass++) {
			size_t log = debug_log_position();
			void* cookie;
			ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);
			char seen[32][8];
			int32 listed = 0;
			status_code status;
			while (true) {
				char name[256];
				Node* node;
				status = pass == 0
					? directory->GetNextEntry(cookie, name, sizeof(name))
					: directory->GetNextNode(cookie, &node);
				// The cap of 32 lies above the 22 real entries and stops a listing that never
				// ends; the count and the status checked below are then both wrong.
				if (status != STATUS_OK || listed == 32)
					break;
				if (pass == 0) {
					for (int32 j = 0; j < listed; j++)
						EXPECT_STRNE(seen[j], name);
					strlcpy(seen[listed], name, sizeof(seen[listed]));
				}
				listed++;
			}
			EXPECT_EQ(listed, kCases[i].listed);
			EXPECT_EQ(status, STATUS_BAD_DATA);
			// and it stays refused
			char name[256];
			EXPECT_EQ(directory->GetNextEntry(cookie, name, sizeof(name)),
				STATUS_BAD_DATA);
			if (kCases[i].outOfOrder) {
				EXPECT_TRUE(log_contains_since(log, "bfs: directory 2: entries "
					"out of order, its tree leads back\n"));
			}
			EXPECT_EQ(directory->Close(cookie), STATUS_OK);
		}
		directory->Release();
	}
	test_clear_context();
}


// Paths resolve through a mounted volume, with relative and absolute links.
TEST(BFSDirectory, PathsThroughAMountedVolume)
{
	VolumeFixture fixture;
	TestVolume& image = fixture.image;
	const int64 root = VolumeFixture::kRoot;
	const int64 system = kDirectory;
	int64 kernel = image.NewInode();
	int64 relative = image.NewInode();
	int64 absolute = image.NewInode();
	int64 loop = image.NewInode();
	image.WriteFile(kernel, system, "kernel", kSmallFile, 4000);
	image.WriteLink(relative, root, "k", "system/kernel");
	// The absolute target starts with the name the volume is mounted under, while the relative one
	// is resolved from the directory that holds the link.
	image.WriteLink(absolute, root, "s", "/Test Volume/system");
	image.WriteLink(loop, root, "loop", "loop");
	TreeEntry systemEntries[] = { { "kernel", kernel } };
	image.WriteDirectory(system, root, "system", systemEntries, 1);
	TreeEntry rootEntries[] = {
		{ "system", system }, { "k", relative }, { "s", absolute },
		{ "loop", loop },
	};
	image.WriteDirectory(root, root, "", rootEntries, 4);

	// The image has to be complete by now, as the volume is found and mounted from its data.
	MemoryDisk* disk = new(std::nothrow) MemoryDisk(image.Data(), image.Size(),
		"disk");
	ASSERT_EQ(add_partitions_for(disk, true), STATUS_OK);

	static const char* const kPaths[] = {
		"/Test Volume/system/kernel", "/Test Volume/k", "/Test Volume/s/kernel",
		"/Test Volume/system/../system/./kernel", "/Test Volume/./k",
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kPaths); i++) {
		test_set_context("%s", kPaths[i]);
		int fd = open(kPaths[i], O_RDONLY);
		ASSERT_GE(fd, 0);
		struct stat stat;
		EXPECT_EQ(fstat(fd, &stat), 0);
		EXPECT_EQ(stat.st_size, 4000);
		// The kernel's inode is expected for the paths through links too, which shows that open
		// followed them.
		EXPECT_EQ(stat.st_ino, kernel);
		uint8 buffer[100];
		// Only 4000 - 3950 = 50 bytes are left, the last of them byte 3999.
		EXPECT_EQ(read_pos(fd, 3950, buffer, sizeof(buffer)), 50);
		EXPECT_EQ(buffer[49], pattern_byte(3999));
		close(fd);
	}
	test_clear_context();
	// A link to itself has to end in an error instead of being followed forever.
	EXPECT_LT(open("/Test Volume/loop", O_RDONLY), 0);
	EXPECT_LT(open("/Test Volume/system/kernel/x", O_RDONLY), 0);
	EXPECT_LT(open("/Test Volume/nothing", O_RDONLY), 0);

	DIR* dir = opendir("/Test Volume/s");
	ASSERT_TRUE(dir != NULL);
	const char* expected[] = { ".", "..", "kernel" };
	for (size_t i = 0; i < TEST_CASE_COUNT(expected); i++) {
		dirent* entry = readdir(dir);
		ASSERT_TRUE(entry != NULL);
		EXPECT_STREQ(entry->d_name, expected[i]);
		EXPECT_EQ(entry->d_ino, i == 2 ? kernel : system);
	}
	EXPECT_TRUE(readdir(dir) == NULL);
	closedir(dir);
}
