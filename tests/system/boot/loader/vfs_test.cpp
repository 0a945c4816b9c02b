// The node base classes: references, stat records, symbolic-link traversal
// and the memory disk.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/vfs.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// A node that counts its destructions, to see when a release deletes it.
class CountedNode : public Node {
public:
	static int sDestroyed;

	// Static, because the test reads the count after the node is gone.
	virtual ~CountedNode() { sDestroyed++; }
	virtual ssize_t ReadAt(void*, off_t, void*, size_t) { return 0; }
	virtual ssize_t WriteAt(void*, off_t, const void*, size_t) { return 0; }
	int32 References() const { return fRefCount; }
};

int CountedNode::sDestroyed = 0;


// A node whose references were all given away already.
class ReleasedNode : public CountedNode {
public:
	// Starts at zero, so the first Release() already breaks the rule that a release needs a
	// reference. The panic has to come before any delete, as the test keeps this node on the
	// stack.
	ReleasedNode() { fRefCount = 0; }
};


// Opens every free descriptor on a node and closes them again: the number
// shows whether an earlier operation left a descriptor behind.
int
count_free_descriptors()
{
	// Made without a parent, so the reference from its creation belongs to this function and goes
	// with the Release() below.
	MemoryFile* file = memory_tree_file(NULL, "probe", NULL, 0);
	int fds[64];
	int count = 0;
	// The bound is tested before the slot is written. A failed open leaves its negative result in
	// fds[count] without raising count, so the closing loop sees valid descriptors only.
	while (count < 64 && (fds[count] = open_node(file, O_RDONLY)) >= 0)
		count++;
	for (int i = 0; i < count; i++)
		close(fds[i]);
	file->Release();
	return count;
}

}	// namespace


TEST(Node, ReferencesComeFromOpenAndGoWithCloseAndRelease)
{
	memory_tree_reset_vfs();
	CountedNode::sDestroyed = 0;
	CountedNode* node = new(std::nothrow) CountedNode;
	ASSERT_TRUE(node != NULL);
	EXPECT_EQ(node->References(), 1);

	// An arbitrary non-null value: the base Open() must leave the cookie as it finds it and just
	// take a reference.
	void* cookie = (void*)0x1234;
	EXPECT_EQ(node->Open(&cookie, O_RDONLY), STATUS_OK);
	EXPECT_EQ(cookie, (void*)0x1234);
	EXPECT_EQ(node->References(), 2);
	EXPECT_EQ(node->Acquire(), STATUS_OK);
	EXPECT_EQ(node->References(), 3);
	EXPECT_EQ(node->Release(), STATUS_OK);
	EXPECT_EQ(node->Close(cookie), STATUS_OK);
	EXPECT_EQ(node->References(), 1);
	EXPECT_EQ(CountedNode::sDestroyed, 0);

	// the last release deletes through the virtual destructor and says so
	Node* base = node;
	// A release that leaves references returns STATUS_OK, as above; the one that deletes returns
	// 1. The node must not be touched afterwards, so the check that follows reads the static
	// counter.
	EXPECT_EQ(base->Release(), 1);
	EXPECT_EQ(CountedNode::sDestroyed, 1);
}


TEST(Node, ReleasingANodeWithoutReferencesPanics)
{
	memory_tree_reset_vfs();
	ReleasedNode node;
	EXPECT_PANIC(node.Release(), "fRefCount > 0");
}


TEST(Node, StatFillsTypeSizeAndInodeOnly)
{
	memory_tree_reset_vfs();
	MemoryFile* file = memory_tree_file(NULL, "f", "12345", 5);
	ASSERT_TRUE(file != NULL);
	file->SetInode(77);

	struct stat stat;
	// Fills the record with a pattern and keeps a copy, so that a field Stat() does not set can be
	// told from one it sets to zero.
	memset(&stat, 0x5a, sizeof(stat));
	struct stat untouched = stat;
	file->Stat(stat);
	EXPECT_EQ(stat.st_mode, (mode_t)S_IFREG);
	EXPECT_EQ(stat.st_size, 5);
	EXPECT_EQ(stat.st_ino, 77);
	EXPECT_EQ(stat.st_dev, untouched.st_dev);
	EXPECT_EQ(stat.st_nlink, untouched.st_nlink);
	EXPECT_EQ(stat.st_mtime, untouched.st_mtime);
	file->Release();
}


TEST(Node, BaseOperationsOfNodesAndDirectories)
{
	memory_tree_reset_vfs();
	// On the stack and never released: its count stays at 1, so nothing tries to delete it.
	CountedNode node;
	char buffer[8];
	int32 count = 1;
	EXPECT_EQ(node.ReadLink(buffer, sizeof(buffer)), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(node.GetName(buffer, sizeof(buffer)), STATUS_ERROR);
	EXPECT_EQ(node.GetFileMap(NULL, &count), STATUS_ERROR);
	EXPECT_EQ(node.Type(), 0);
	EXPECT_EQ(node.Size(), 0);
	EXPECT_EQ(node.Inode(), 0);

	Directory* directory = gRoot;
	EXPECT_EQ(directory->ReadAt(NULL, 0, buffer, sizeof(buffer)), STATUS_ERROR);
	EXPECT_EQ(directory->WriteAt(NULL, 0, buffer, sizeof(buffer)),
		STATUS_ERROR);
	Node* created = NULL;
	// The refusal must also leave the output pointer alone, which is why created starts as null.
	EXPECT_EQ(directory->CreateFile("x", 0644, &created), STATUS_READ_ONLY);
	EXPECT_EQ(created, (Node*)NULL);
}


TEST(DirectoryLookup, LinksAreFollowedBoundedAndWithoutLeaks)
{
	memory_tree_reset_vfs();
	MemoryDirectory* disk = memory_tree_directory(NULL, "disk");
	ASSERT_EQ(memory_tree_mount(disk), STATUS_OK);
	MemoryDirectory* etc = memory_tree_directory(disk, "etc");
	MemoryFile* conf = memory_tree_file(etc, "conf", "c", 1);
	// A relative target starts from the directory holding the link: ".." leads from etc to disk,
	// and etc/conf leads down again.
	memory_tree_link(etc, "up", "../etc/conf");
	MemoryLink* relative = memory_tree_link(disk, "relative", "etc/conf");
	memory_tree_link(disk, "absolute", "/disk/etc/conf");
	memory_tree_link(disk, "to-directory", "etc");
	MemoryLink* loop = memory_tree_link(disk, "loop-a", "loop-b");
	memory_tree_link(disk, "loop-b", "loop-a");
	memory_tree_link(disk, "self", "./self");
	memory_tree_link(disk, "dangling", "nothing");
	memory_tree_link(disk, "through-file", "etc/conf/x");

	// chains of 16 links resolve, one more is too deep
	for (int i = 1; i <= 17; i++) {
		char name[16];
		char target[16];
		snprintf(name, sizeof(name), "c%d", i);
		snprintf(target, sizeof(target), "c%d", i + 1);
		// c16 ends its chain, so c1 passes through 16 links to reach conf. d17 ends the other, so
		// d1 needs 17 and fails. c17 points to c18, which is not created, but no case gets there.
		memory_tree_link(disk, name, i == 16 ? "etc/conf" : target);
		snprintf(name, sizeof(name), "d%d", i);
		snprintf(target, sizeof(target), "d%d", i + 1);
		memory_tree_link(disk, name, i == 17 ? "etc/conf" : target);
	}

	static const struct {
		const char* path;
		status_code status;
		// Read only when the status is STATUS_OK; false then means that the path leads to etc.
		bool isConf;
	} kCases[] = {
		{ "/disk/relative", STATUS_OK, true },
		{ "/disk/absolute", STATUS_OK, true },
		{ "/disk/etc/up", STATUS_OK, true },
		{ "/disk/to-directory/conf", STATUS_OK, true },
		{ "/disk/to-directory", STATUS_OK, false },
		{ "/disk/c1", STATUS_OK, true },
		{ "/disk/d1", STATUS_NO_SUCH_ENTRY, false },
		{ "/disk/loop-a", STATUS_NO_SUCH_ENTRY, false },
		{ "/disk/self", STATUS_NO_SUCH_ENTRY, false },
		{ "/disk/dangling", STATUS_NO_SUCH_ENTRY, false },
		{ "/disk/through-file", STATUS_NO_SUCH_ENTRY, false },
		{ "/disk/loop-a/x", STATUS_NO_SUCH_ENTRY, false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].path);
		Node* node = NULL;
		EXPECT_EQ(get_node_for_path(gRoot, kCases[i].path, &node),
			kCases[i].status);
		if (kCases[i].status != STATUS_OK)
			continue;
		// The result is the target and not the link, also where the link is the last part of the
		// path, as in /disk/to-directory.
		EXPECT_EQ(node, kCases[i].isConf ? (Node*)conf : (Node*)etc);
		// A successful lookup hands over a reference. Without this release the counts checked
		// below would be too high.
		if (node != NULL)
			node->Release();
	}
	test_clear_context();

	// Lookups that failed halfway must have given back what they took too: the loop case passes
	// through loop-a again and again before it is given up, and its count is still 1.
	EXPECT_EQ(conf->References(), 1);
	EXPECT_EQ(etc->References(), 1);
	EXPECT_EQ(relative->References(), 1);
	EXPECT_EQ(loop->References(), 1);
	// One reference from its creation, which the test drops at the end, and one from the mount.
	EXPECT_EQ(disk->References(), 2);
	// Resolving links must not leave a descriptor open, whether the path was found or not.
	EXPECT_EQ(count_free_descriptors(), 64);

	// With false as second argument the link itself comes back instead of conf, again with a
	// reference to release.
	Node* link = disk->Lookup("relative", false);
	ASSERT_TRUE(link != NULL);
	EXPECT_EQ(link->Type(), S_IFLNK);
	link->Release();
	disk->Release();
}


TEST(DirectoryLookup, OpeningThroughALinkKeepsTheTargetAlive)
{
	memory_tree_reset_vfs();
	MemoryDirectory* disk = memory_tree_directory(NULL, "disk");
	ASSERT_EQ(memory_tree_mount(disk), STATUS_OK);
	MemoryFile* file = memory_tree_file(disk, "file", "data", 4);
	memory_tree_link(disk, "link", "file");

	int fd = open("/disk/link", O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	// The descriptor refers to the file, not to the link it was opened through. It holds the
	// second reference until close().
	EXPECT_EQ(get_node_from(fd), (Node*)file);
	EXPECT_EQ(file->References(), 2);
	// Zeroed, so that the four bytes read end as a string. The read asks for eight and gets what
	// the file has.
	char buffer[8] = {};
	EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 4);
	EXPECT_STREQ(buffer, "data");
	EXPECT_EQ(close(fd), 0);
	EXPECT_EQ(file->References(), 1);
	disk->Release();
}


TEST(MemoryDisk, ReadsAreCutToTheDataAndWritesRefused)
{
	static const uint8 kData[] = "0123456789";
	// The array has 11 bytes with its terminator, but the disk is told of 10, so the terminator
	// lies outside it.
	MemoryDisk disk(kData, 10, "disk");
	// A read is cut to what is left: at position 7 of 10, a request for 8 bytes gives 3. Starting
	// at the end or past it gives 0 bytes and no error, while a negative position is an error.
	static const struct {
		off_t pos;
		size_t size;
		ssize_t result;
		const char* bytes;
	} kCases[] = {
		{ 0, 4, 4, "0123" },
		{ 7, 8, 3, "789" },
		{ 9, 1, 1, "9" },
		{ 10, 4, 0, "" },
		{ 12, 4, 0, "" },
		{ -1, 4, STATUS_INVALID_ARGUMENT, "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		// Zeroed for each case, so a short read ends as a string and a read of nothing leaves it
		// empty.
		char buffer[16] = {};
		EXPECT_EQ(disk.ReadAt(NULL, kCases[i].pos, buffer, kCases[i].size),
			kCases[i].result);
		EXPECT_STREQ(buffer, kCases[i].bytes);
	}
	test_clear_context();

	EXPECT_EQ(disk.WriteAt(NULL, 0, "x", 1), STATUS_NOT_ALLOWED);
	EXPECT_EQ(disk.Size(), 10);
	EXPECT_EQ(disk.Type(), 0);
}


TEST(MemoryDisk, NamesAreCopiedAndCut)
{
	char longName[80];
	memset(longName, 'n', sizeof(longName) - 1);
	longName[sizeof(longName) - 1] = '\0';
	MemoryDisk disk(NULL, 0, longName);
	// Changing the caller's string after construction shows whether the disk kept a pointer or its
	// own copy.
	longName[0] = 'X';

	char name[80];
	ASSERT_EQ(disk.GetName(name, sizeof(name)), STATUS_OK);
	// The name had 79 characters and the buffer has room for all of them, so the cut to 63 comes
	// from the disk's own storage and not from GetName().
	EXPECT_EQ(strlen(name), 63u);
	EXPECT_EQ(name[0], 'n');
	// The size counts the terminator: 4 bytes hold three characters, and cutting the name is still
	// a success.
	ASSERT_EQ(disk.GetName(name, 4), STATUS_OK);
	EXPECT_STREQ(name, "nnn");
	EXPECT_EQ(disk.GetName(NULL, 4), STATUS_INVALID_ARGUMENT);
}
