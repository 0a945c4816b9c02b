// Paths to nodes: separators, the root's volumes and links, failures, and
// opening with creation.

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/vfs.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// Resolves, stats and opens paths in a small in-memory tree that each test builds anew, so no test
// depends on another's files. Building a Tree resets the VFS, mounts two volumes in gRoot and
// links one of them under a second name. The tests then walk paths from gRoot or from a directory
// inside the tree, and release or close what they were given. Each ends with ExpectIdle(), where a
// reference leaked or dropped once too often, on failing paths too, shows as a wrong count.
static const char kLongVolumeName[] = "a-volume-name-of-thirty-two-char";
// One character more than a volume is found by: asking for all 32 misses, asking for the first 31
// matches.
static_assert(sizeof(kLongVolumeName) == 33, "the name has 32 characters");

// /disk/{a/b/hello, note}, "boot" linked to disk, and a volume whose name
// is too long to be found under it.
struct Tree {
	MemoryDirectory* disk;
	MemoryDirectory* a;
	MemoryDirectory* b;
	MemoryFile* hello;
	MemoryFile* note;
	MemoryDirectory* longVolume;
	MemoryFile* inLongVolume;

	Tree()
	{
		// Comes before the mounts and the link, so that entries of an earlier test cannot answer
		// these lookups.
		memory_tree_reset_vfs();
		disk = memory_tree_directory(NULL, "disk");
		a = memory_tree_directory(disk, "a");
		b = memory_tree_directory(a, "b");
		hello = memory_tree_file(b, "hello", "hello world", 11);
		note = memory_tree_file(disk, "note", "n", 1);
		longVolume = memory_tree_directory(NULL, kLongVolumeName);
		inLongVolume = memory_tree_file(longVolume, "x", NULL, 0);
		memory_tree_mount(disk);
		memory_tree_mount(longVolume);
		gRoot->AddLink("boot", disk);
		// Gives up the creator's references. From here on the root's entries alone keep both
		// volumes alive.
		disk->Release();
		longVolume->Release();
	}

	// the references every node holds while nothing is open
	void ExpectIdle()
	{
		// Held twice, as a volume and as the target of "boot". The long volume has no link and
		// counts 1, and nodes further down have just the reference of their parent.
		EXPECT_EQ(disk->References(), 2);
		EXPECT_EQ(a->References(), 1);
		EXPECT_EQ(b->References(), 1);
		EXPECT_EQ(hello->References(), 1);
		EXPECT_EQ(note->References(), 1);
		EXPECT_EQ(longVolume->References(), 1);
		EXPECT_EQ(inLongVolume->References(), 1);
	}
};

}	// namespace


TEST(PathResolution, ComponentsSeparatorsLinksAndFailures)
{
	Tree tree;
	Node* const kRootNode = gRoot;
	// The start directory matters for relative paths only: from a, "/disk/note" still begins at
	// the root, while "hello" is sought in a itself, which holds just b. An empty path is the
	// start directory, a lone slash the root. A trailing slash does not demand a directory, so
	// "/disk/note/" gives the file, but going below the file is refused.
	const struct {
		Directory* start;
		const char* path;
		status_code status;
		Node* node;
	} kCases[] = {
		{ gRoot, "/disk/a/b/hello", STATUS_OK, tree.hello },
		{ gRoot, "disk/a/b/hello", STATUS_OK, tree.hello },
		{ gRoot, "/disk//a///b/hello", STATUS_OK, tree.hello },
		{ gRoot, "/disk/a/b/", STATUS_OK, tree.b },
		{ gRoot, "/disk/a/b//", STATUS_OK, tree.b },
		{ gRoot, "/disk/a/./b/../b/hello", STATUS_OK, tree.hello },
		{ gRoot, "/boot/a/b/hello", STATUS_OK, tree.hello },
		{ gRoot, "/boot", STATUS_OK, tree.disk },
		{ gRoot, "/", STATUS_OK, kRootNode },
		{ gRoot, "", STATUS_OK, kRootNode },
		{ tree.a, "", STATUS_OK, tree.a },
		{ tree.a, "b/hello", STATUS_OK, tree.hello },
		{ tree.a, "/disk/note", STATUS_OK, tree.note },
		{ tree.a, "/", STATUS_OK, kRootNode },
		{ gRoot, "/a-volume-name-of-thirty-two-cha/x", STATUS_OK,
			tree.inLongVolume },
		{ gRoot, "/a-volume-name-of-thirty-two-char/x", STATUS_NO_SUCH_ENTRY,
			NULL },
		{ gRoot, "/disk/note/x", STATUS_NOT_ALLOWED, NULL },
		{ gRoot, "/disk/note/", STATUS_OK, tree.note },
		{ gRoot, "/disk/missing", STATUS_NO_SUCH_ENTRY, NULL },
		{ gRoot, "/disk/a/missing/hello", STATUS_NO_SUCH_ENTRY, NULL },
		{ gRoot, "/Disk/a", STATUS_NO_SUCH_ENTRY, NULL },
		{ tree.a, "hello", STATUS_NO_SUCH_ENTRY, NULL },
		{ NULL, "hello", STATUS_INVALID_ARGUMENT, NULL },
		{ gRoot, NULL, STATUS_INVALID_ARGUMENT, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu: %s", i,
			kCases[i].path != NULL ? kCases[i].path : "(null)");
		// Null again in each round, so a success that sets no node cannot pass with the node of
		// the case before.
		Node* node = NULL;
		EXPECT_EQ(get_node_for_path(kCases[i].start, kCases[i].path, &node),
			kCases[i].status);
		if (kCases[i].status == STATUS_OK) {
			EXPECT_EQ(node, kCases[i].node);
			// The lookup hands its caller a reference. Without this release the idle check at the
			// end would count it.
			if (node != NULL)
				node->Release();
		}
	}
	test_clear_context();
	tree.ExpectIdle();
}


TEST(PathResolution, GetStatDescribesTheNode)
{
	Tree tree;
	struct stat stat = {};
	ASSERT_EQ(get_stat(gRoot, "/boot/a/b/hello", stat), STATUS_OK);
	// Equality, not a mask: the mode carries the file type and no permission bits.
	EXPECT_EQ(stat.st_mode, (mode_t)S_IFREG);
	EXPECT_EQ(stat.st_size, 11);
	// The path went through the "boot" link, yet the inode is that of the one file below disk.
	EXPECT_EQ(stat.st_ino, tree.hello->Inode());
	ASSERT_EQ(get_stat(tree.disk, "a", stat), STATUS_OK);
	EXPECT_EQ(stat.st_mode, (mode_t)S_IFDIR);
	EXPECT_EQ(get_stat(gRoot, "/disk/nothing", stat), STATUS_NO_SUCH_ENTRY);
	tree.ExpectIdle();
}


TEST(OpenFrom, ExistingNodesCreationAndItsFailures)
{
	Tree tree;
	// O_EXCL refuses an existing node even without O_CREAT. O_CREAT makes only the last component:
	// a missing directory before it fails, as does a name with a trailing slash, and the root
	// itself takes no new files.
	const struct {
		Directory* start;
		const char* path;
		int mode;
		status_code status;
		Node* node;	// null: a newly created file
	} kCases[] = {
		{ gRoot, "/disk/note", O_RDONLY, STATUS_OK, tree.note },
		{ gRoot, "/disk/note", O_CREAT, STATUS_OK, tree.note },
		{ gRoot, "/disk/note", O_CREAT | O_EXCL, STATUS_ALREADY_EXISTS, NULL },
		{ gRoot, "/disk/note", O_EXCL, STATUS_ALREADY_EXISTS, NULL },
		{ gRoot, "/disk/a/new", O_CREAT | O_RDWR, STATUS_OK, NULL },
		{ gRoot, "/disk//a//fresh", O_CREAT | O_EXCL, STATUS_OK, NULL },
		{ tree.a, "b/relative", O_CREAT, STATUS_OK, NULL },
		{ tree.b, "plain", O_CREAT, STATUS_OK, NULL },
		{ gRoot, "/disk/absent", O_RDWR, STATUS_NO_SUCH_ENTRY, NULL },
		{ gRoot, "/disk/folder/", O_CREAT, STATUS_NO_SUCH_ENTRY, NULL },
		// only one leading slash is skipped: "/" is then a name of its own,
		// and its trailing slash keeps the root from being asked to create ""
		{ tree.a, "//", O_CREAT, STATUS_NO_SUCH_ENTRY, NULL },
		{ gRoot, "/disk/nowhere/file", O_CREAT, STATUS_NO_SUCH_ENTRY, NULL },
		{ gRoot, "/disk/note/file", O_CREAT, STATUS_NOT_ALLOWED, NULL },
		{ gRoot, "/volume", O_CREAT, STATUS_READ_ONLY, NULL },
		{ gRoot, NULL, O_CREAT, STATUS_INVALID_ARGUMENT, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu: %s", i,
			kCases[i].path != NULL ? kCases[i].path : "(null)");
		int fd = open_from(kCases[i].start, kCases[i].path, kCases[i].mode,
			0644);
		if (kCases[i].status != STATUS_OK) {
			// Descriptor and error share the return value, errors being negative. A failed case
			// has nothing to close.
			EXPECT_EQ(fd, kCases[i].status);
			continue;
		}
		ASSERT_TRUE(fd >= 0);
		Node* node = get_node_from(fd);
		if (kCases[i].node != NULL)
			EXPECT_EQ(node, kCases[i].node);
		else {
			// created: an empty file, found again by name afterwards
			ASSERT_TRUE(node != NULL);
			EXPECT_EQ(node->Type(), S_IFREG);
			EXPECT_EQ(node->Size(), 0);
			// One reference is the directory's, the other the descriptor's. get_node_from() adds
			// none, so its result is not released here.
			EXPECT_EQ(((MemoryFile*)node)->References(), 2);
			Node* again = NULL;
			EXPECT_EQ(get_node_for_path(kCases[i].start, kCases[i].path,
				&again), STATUS_OK);
			EXPECT_EQ(again, node);
			if (again != NULL)
				again->Release();
		}
		// Drops the descriptor's reference. Otherwise note would count 2 in the idle check.
		EXPECT_EQ(close(fd), 0);
	}
	test_clear_context();

	// nothing was created where creation failed
	Node* node = tree.disk->Lookup("folder", false);
	EXPECT_EQ(node, (Node*)NULL);
	tree.ExpectIdle();
}


TEST(OpenFrom, PathsOf1024CharactersAreTooLong)
{
	Tree tree;
	// Room for the slash, 1024 characters and the terminator.
	char path[1026];
	memset(path, 'x', sizeof(path));
	memcpy(path, "/disk/", 6);

	// the leading slash does not count
	path[1024] = '\0';
	// 1024 characters with the slash, 1023 without: short enough to be looked up, and then merely
	// not found.
	EXPECT_EQ(open_from(gRoot, path, O_RDONLY), STATUS_NO_SUCH_ENTRY);
	// Overwrites the terminator, so the path grows by one to 1024 characters after the slash, the
	// first length refused.
	path[1024] = 'x';
	path[1025] = '\0';
	EXPECT_EQ(open_from(gRoot, path, O_RDONLY), STATUS_NAME_TOO_LONG);
	EXPECT_EQ(open_from(gRoot, path, O_CREAT), STATUS_NAME_TOO_LONG);
	tree.ExpectIdle();
}


TEST(OpenFrom, TheRootOpensAsADirectory)
{
	Tree tree;
	int fd = open("/", O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	EXPECT_EQ(get_node_from(fd), (Node*)gRoot);
	EXPECT_EQ(close(fd), 0);
	tree.ExpectIdle();
}
