// Directory streams: listing, skipped entries, the root's volumes and the
// references a stream holds.

#include <dirent.h>
#include <errno.h>
#include <new>
#include <string.h>

#include <boot/vfs.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// A directory that can be found but neither opened nor rewound.
class BrokenDirectory : public MemoryDirectory {
public:
	BrokenDirectory() : MemoryDirectory("broken") {}

	virtual status_code Open(void** cookie, int mode) { return STATUS_IO_ERROR; }
};


// /disk/{list/{first, hidden (unlookupable), last}, file}, /data, and the
// link "boot" to disk.
struct Tree {
	MemoryDirectory* disk;
	MemoryDirectory* data;
	MemoryDirectory* list;
	MemoryFile* first;
	MemoryFile* hidden;
	MemoryDirectory* last;
	MemoryFile* file;

	Tree()
	{
		memory_tree_reset_vfs();
		disk = memory_tree_directory(NULL, "disk");
		data = memory_tree_directory(NULL, "data");
		list = memory_tree_directory(disk, "list");
		first = memory_tree_file(list, "first", "1", 1);
		hidden = memory_tree_file(list, "hidden", "2", 1);
		last = memory_tree_directory(list, "last");
		file = memory_tree_file(disk, "file", NULL, 0);
		// The entry stays in the directory, but looking up its name fails from now on, which is
		// what makes a stream skip it.
		memory_tree_make_unlookupable(list, "hidden");
		memory_tree_mount(disk);
		// The link holds a reference of its own, which is why disk rests at 2 and data at 1.
		gRoot->AddLink("boot", disk);
		memory_tree_mount(data);
		disk->Release();
		data->Release();
	}

	// The counts of a tree that no stream uses. It is to be called after closedir() or a failed
	// open, when any reference still held shows up as a higher number.
	void ExpectIdle()
	{
		EXPECT_EQ(disk->References(), 2);
		EXPECT_EQ(data->References(), 1);
		EXPECT_EQ(list->References(), 1);
		EXPECT_EQ(first->References(), 1);
		EXPECT_EQ(hidden->References(), 1);
		EXPECT_EQ(last->References(), 1);
		EXPECT_EQ(file->References(), 1);
	}
};


struct Listed {
	const char* name;
	ino_t inode;
};


// Reads the stream to its end and compares what it gave.
void
expect_listing(DIR* dir, const Listed* expected, size_t count, ino_t parent)
{
	for (size_t i = 0; i < count; i++) {
		test_set_context("entry %zu", i);
		struct dirent* entry = readdir(dir);
		ASSERT_TRUE(entry != NULL);
		EXPECT_STREQ(entry->d_name, expected[i].name);
		EXPECT_EQ(entry->d_ino, expected[i].inode);
		// The parent is the inode of the directory being listed, or 0 when listing the root.
		EXPECT_EQ(entry->d_pino, parent);
		EXPECT_EQ(entry->d_dev, 0);
		EXPECT_EQ(entry->d_pdev, 0);
		// the next entry must set every field again
		memset(entry, 0x5a, sizeof(*entry));
	}
	test_clear_context();
	// The end of the stream looks like a failure, NULL with an errno, so errno is cleared first to
	// show that readdir() set it.
	errno = 0;
	EXPECT_EQ(readdir(dir), (struct dirent*)NULL);
	EXPECT_EQ(errno, STATUS_NO_SUCH_ENTRY);
}

}	// namespace


TEST(DirectoryStreams, UnlookupableEntriesAreSkipped)
{
	Tree tree;
	// The path goes through the link "boot", yet the stream is on disk's own "list" directory.
	DIR* dir = opendir("/boot/list");
	ASSERT_TRUE(dir != NULL);
	EXPECT_EQ(directory_from(dir), (Directory*)tree.list);
	// One reference belongs to the tree and two to the open stream.
	EXPECT_EQ(tree.list->References(), 3);

	const ino_t self = tree.list->Inode();
	// ".." carries the directory's own inode, not its parent's, and "hidden" is missing from
	// between "first" and "last".
	const Listed kExpected[] = {
		{ ".", self },
		{ "..", self },
		{ "first", tree.first->Inode() },
		{ "last", tree.last->Inode() },
	};
	expect_listing(dir, kExpected, TEST_CASE_COUNT(kExpected), self);

	// The stream stands at its end here; rewinding must bring back "." as well, not just the real
	// entries.
	rewinddir(dir);
	struct dirent* entry = readdir(dir);
	ASSERT_TRUE(entry != NULL);
	EXPECT_STREQ(entry->d_name, ".");

	EXPECT_EQ(closedir(dir), 0);
	tree.ExpectIdle();
}


TEST(DirectoryStreams, TheRootListsVolumesButNotLinks)
{
	Tree tree;
	DIR* dir = opendir("/");
	ASSERT_TRUE(dir != NULL);
	EXPECT_EQ(directory_from(dir), (Directory*)gRoot);
	// Volumes come in the order they were mounted. The root gives no "." or "..", and the link
	// "boot" is left out although it can be opened.
	const Listed kExpected[] = {
		{ "disk", tree.disk->Inode() },
		{ "data", tree.data->Inode() },
	};
	expect_listing(dir, kExpected, TEST_CASE_COUNT(kExpected), 0);
	EXPECT_EQ(closedir(dir), 0);
	tree.ExpectIdle();
}


TEST(DirectoryStreams, StreamsOpenRelativeToABase)
{
	Tree tree;
	// The path has no leading slash and is resolved from disk, not from the root.
	DIR* dir = open_directory(tree.disk, "list/last");
	ASSERT_TRUE(dir != NULL);
	EXPECT_EQ(directory_from(dir), (Directory*)tree.last);
	const ino_t self = tree.last->Inode();
	// Even an empty directory lists these two entries.
	const Listed kExpected[] = {
		{ ".", self },
		{ "..", self },
	};
	expect_listing(dir, kExpected, TEST_CASE_COUNT(kExpected), self);
	EXPECT_EQ(closedir(dir), 0);
	tree.ExpectIdle();
}


TEST(DirectoryStreams, OpeningFailuresLeaveNoReference)
{
	Tree tree;
	BrokenDirectory* broken = new(std::nothrow) BrokenDirectory;
	ASSERT_TRUE(broken != NULL);
	// The entry takes over the creator's reference, so the count is 1 from here on and the test
	// must not release the directory itself.
	ASSERT_EQ(tree.disk->AddEntry("broken", broken), STATUS_OK);

	// A file at the end of the path is not a directory, while a file in the middle of it gives
	// STATUS_NOT_ALLOWED. The broken directory is found, and its own Open() status comes through.
	static const struct {
		const char* path;
		status_code status;
	} kCases[] = {
		{ "/disk/file", STATUS_NOT_A_DIRECTORY },
		{ "/disk/missing", STATUS_NO_SUCH_ENTRY },
		{ "/disk/file/x", STATUS_NOT_ALLOWED },
		{ "/disk/broken", STATUS_IO_ERROR },
		{ NULL, STATUS_INVALID_ARGUMENT },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		errno = 0;
		EXPECT_EQ(opendir(kCases[i].path), (DIR*)NULL);
		EXPECT_EQ(errno, kCases[i].status);
	}
	test_clear_context();
	// The lookup succeeded before Open() failed, so the reference it took has to be given back.
	EXPECT_EQ(broken->References(), 1);
	tree.ExpectIdle();
}


TEST(DirectoryStreams, NullStreams)
{
	errno = 0;
	EXPECT_EQ(readdir(NULL), (struct dirent*)NULL);
	EXPECT_EQ(errno, STATUS_INVALID_ARGUMENT);
	errno = 0;
	rewinddir(NULL);
	// rewinddir() returns nothing, so errno is its only way to report the null stream.
	EXPECT_EQ(errno, STATUS_INVALID_ARGUMENT);
	// Unlike the other calls, closing a null stream counts as success.
	EXPECT_EQ(closedir(NULL), 0);
	EXPECT_EQ(directory_from(NULL), (Directory*)NULL);
}
