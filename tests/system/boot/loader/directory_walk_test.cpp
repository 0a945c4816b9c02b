// The chain of directories a walk is inside: a directory listed within
// itself is refused instead of entered again, the same directory side by
// side is not, and the depth is bounded.

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <boot/directory_walk.h>

#include "memory_tree.h"
#include "test.h"

namespace {

const int32 kMaxPaths = 160;
const size_t kPathLength = 512;

// Walks a tree as a recursive listing does, keeping the paths it entered
// and those it refused.
struct Walker {
	DirectoryWalk walk;
	char entered[kMaxPaths][kPathLength];
	int32 enteredCount = 0;
	char refused[kMaxPaths][kPathLength];
	status_code refusedStatus[kMaxPaths];
	int32 refusedCount = 0;

	void Walk(Directory* directory, const char* path)
	{
		status_code status = walk.Enter(directory);
		if (status != STATUS_OK) {
			ASSERT_LT(refusedCount, kMaxPaths);
			strlcpy(refused[refusedCount], path, kPathLength);
			refusedStatus[refusedCount++] = status;
			return;
		}
		ASSERT_LT(enteredCount, kMaxPaths);
		strlcpy(entered[enteredCount++], path, kPathLength);

		void* cookie;
		ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);
		char name[256];
		while (directory->GetNextEntry(cookie, name, sizeof(name))
				== STATUS_OK) {
			if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
				continue;
			Node* node = directory->Lookup(name, false);
			if (node == NULL)
				continue;
			if (S_ISDIR(node->Type())) {
				char child[kPathLength];
				snprintf(child, sizeof(child), "%s/%s", path, name);
				Walk(static_cast<Directory*>(node), child);
			}
			node->Release();
		}
		directory->Close(cookie);
		walk.Leave();
	}

	void ExpectEntered(const char* const* paths, int32 count)
	{
		EXPECT_EQ(enteredCount, count);
		for (int32 i = 0; i < count && i < enteredCount; i++)
			EXPECT_STREQ(entered[i], paths[i]);
	}
};


// A directory listed inside itself under another name; the entry keeps a
// reference to the directory, as a file system's node for it would.
void
list_within_itself(MemoryDirectory* directory, const char* name)
{
	directory->Acquire();
	ASSERT_EQ(directory->AddEntry(name, static_cast<Node*>(directory)),
		STATUS_OK);
}

}	// namespace


TEST(DirectoryWalk, ADirectoryInsideItselfIsRefused)
{
	memory_tree_reset_vfs();
	MemoryDirectory* disk = memory_tree_directory(NULL, "disk");
	MemoryDirectory* a = memory_tree_directory(disk, "a");
	MemoryDirectory* b = memory_tree_directory(a, "b");
	// the same directory as b's parent, made anew as file systems make
	// their nodes: only volume and inode tell it is a
	memory_tree_directory(b, "up")->SetInode(a->Inode());
	list_within_itself(b, "self");
	memory_tree_directory(disk, "c");
	ASSERT_EQ(memory_tree_mount(disk), STATUS_OK);
	disk->Release();

	Walker walker;
	walker.Walk(gRoot, "");
	const char* const kEntered[] = {
		"", "/disk", "/disk/a", "/disk/a/b", "/disk/c",
	};
	walker.ExpectEntered(kEntered, TEST_CASE_COUNT(kEntered));
	ASSERT_EQ(walker.refusedCount, 2);
	EXPECT_STREQ(walker.refused[0], "/disk/a/b/up");
	EXPECT_STREQ(walker.refused[1], "/disk/a/b/self");
	EXPECT_EQ(walker.refusedStatus[0], STATUS_BAD_DATA);
	EXPECT_EQ(walker.refusedStatus[1], STATUS_BAD_DATA);
	EXPECT_EQ(walker.walk.Depth(), 0);
}


// Only the directories the walk is inside count: the same directory listed
// twice side by side, the same inode on another volume, and a volume whose
// root has the inode the root of the tree reports are all entered.
TEST(DirectoryWalk, OnlyAncestorsOnTheSameVolumeAreRefused)
{
	memory_tree_reset_vfs();
	MemoryDirectory* first = memory_tree_directory(NULL, "first");
	MemoryDirectory* second = memory_tree_directory(NULL, "second");
	first->SetInode(gRoot->Inode());
	second->SetInode(7);
	MemoryDirectory* shared = memory_tree_directory(first, "shared");
	shared->Acquire();
	ASSERT_EQ(first->AddEntry("again", static_cast<Node*>(shared)),
		STATUS_OK);
	// on the second volume, the inodes of the first volume's directories
	memory_tree_directory(second, "x")->SetInode(first->Inode());
	memory_tree_directory(second, "y")->SetInode(shared->Inode());
	ASSERT_EQ(memory_tree_mount(first), STATUS_OK);
	ASSERT_EQ(memory_tree_mount(second), STATUS_OK);
	first->Release();
	second->Release();

	Walker walker;
	walker.Walk(gRoot, "");
	const char* const kEntered[] = {
		"", "/first", "/first/shared", "/first/again", "/second",
		"/second/x", "/second/y",
	};
	walker.ExpectEntered(kEntered, TEST_CASE_COUNT(kEntered));
	EXPECT_EQ(walker.refusedCount, 0);
}


// A walk that starts below a volume's root knows the volume by its start.
TEST(DirectoryWalk, AWalkStartedInsideAVolumeRefusesItsStart)
{
	memory_tree_reset_vfs();
	MemoryDirectory* disk = memory_tree_directory(NULL, "disk");
	MemoryDirectory* start = memory_tree_directory(disk, "start");
	MemoryDirectory* inner = memory_tree_directory(start, "inner");
	memory_tree_directory(inner, "back")->SetInode(start->Inode());
	ASSERT_EQ(memory_tree_mount(disk), STATUS_OK);
	disk->Release();

	Walker walker;
	walker.Walk(start, "start");
	const char* const kEntered[] = { "start", "start/inner" };
	walker.ExpectEntered(kEntered, TEST_CASE_COUNT(kEntered));
	ASSERT_EQ(walker.refusedCount, 1);
	EXPECT_STREQ(walker.refused[0], "start/inner/back");
}


TEST(DirectoryWalk, TheDepthIsBounded)
{
	memory_tree_reset_vfs();
	MemoryDirectory* disk = memory_tree_directory(NULL, "disk");
	MemoryDirectory* directory = disk;
	for (int32 i = 0; i < DirectoryWalk::kMaxDepth + 4; i++)
		directory = memory_tree_directory(directory, "d");
	ASSERT_TRUE(directory != NULL);

	DirectoryWalk walk;
	directory = disk;
	for (int32 i = 0; i < DirectoryWalk::kMaxDepth; i++) {
		test_set_context("level %d", (int)i);
		ASSERT_EQ(walk.Enter(directory), STATUS_OK);
		directory = static_cast<MemoryDirectory*>(
			directory->LookupDontTraverse("d"));
		ASSERT_TRUE(directory != NULL);
		// the parent's entry keeps the node
		directory->Release();
	}
	test_clear_context();
	EXPECT_EQ(walk.Depth(), DirectoryWalk::kMaxDepth);
	EXPECT_EQ(walk.Enter(directory), STATUS_NAME_TOO_LONG);
	EXPECT_EQ(walk.Depth(), DirectoryWalk::kMaxDepth);

	// one level up there is room again
	walk.Leave();
	EXPECT_EQ(walk.Enter(directory), STATUS_OK);
	EXPECT_EQ(walk.Depth(), DirectoryWalk::kMaxDepth);
	disk->Release();
}
