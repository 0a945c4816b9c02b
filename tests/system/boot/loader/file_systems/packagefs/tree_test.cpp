// The package file system on packages written by the package tests' writer:
// node numbers, entries blocked by the package settings file, paths cut out
// by the path blocklist, the nodes' operations and refusals, damaged trees,
// and the memory a mount gives back.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/heap.h>
#include <boot/packagefs.h>
#include <boot/path_blocklist.h>
#include <boot/platform.h>
#include <generic/debug_log.h>

#include "memory_tree.h"
#include "package_writer.h"
#include "test.h"

namespace {

// Builds a small package in memory, mounts it and compares the resulting tree with fixed
// expectations. write_sample() fills a PackageWriter, Mount places the written bytes on an
// in-memory disk and mounts them, and the tests look at the result through TreeText, inode_of() or
// the node methods themselves. The package has to be written before a Mount is made from it, and a
// log position or heap figure has to be taken before the mount it is meant to judge. Expected
// numbers and listings depend on the order in which write_sample() adds its entries, so a change
// there affects nearly the whole suite.
enum {
	kEntry = B_KPKG_ATTRIBUTE_ID_DIRECTORY_ENTRY,
	kFileType = B_KPKG_ATTRIBUTE_ID_FILE_TYPE,
	kMTime = B_KPKG_ATTRIBUTE_ID_FILE_MTIME,
	kData = B_KPKG_ATTRIBUTE_ID_DATA,
	kSymlinkPath = B_KPKG_ATTRIBUTE_ID_SYMLINK_PATH,
	kName = B_KPKG_ATTRIBUTE_ID_PACKAGE_NAME,
};

// Values for kFileType. An entry without that attribute is taken as a regular file, which the
// sample relies on for x, c and f.
enum { kFile = 0, kDirectory = 1, kSymlink = 2 };

const char kHello[] = "hello, package";


// a { b { x }, c }, link -> a/c, f (8 inline bytes), empty; when damaged,
// an entry of an unknown file type follows.
void
write_sample(PackageWriter& writer, bool damaged = false)
{
	memory_tree_reset_vfs();
	// The contents go in first because the entry for c needs the value returned here. sizeof
	// counts the terminating null, so 15 - 1 = 14 bytes are stored.
	uint64 hello = writer.AddFileData(kHello, sizeof(kHello) - 1);
	// Passing true leaves the entry open for attributes and children, and each End() closes the
	// innermost open one. After x, the first End() closes x and the second closes b, so c becomes
	// a child of a.
	writer.TOC()
		.String(kEntry, "a", true).UInt(kFileType, kDirectory)
			.String(kEntry, "b", true).UInt(kFileType, kDirectory)
				.String(kEntry, "x", true).InlineData(kData, "xx", 2).End()
				.End()
			.String(kEntry, "c", true).UInt(kMTime, 77)
				.HeapData(kData, sizeof(kHello) - 1, hello).End()
			.End()
		.String(kEntry, "link", true).UInt(kFileType, kSymlink)
			.String(kSymlinkPath, "a/c").End()
		.String(kEntry, "f", true).InlineData(kData, "12345678", 8).End()
		.String(kEntry, "empty", true).UInt(kFileType, kFile).End();
	// The bad entry comes last, so the sound entries precede it in the table when the mount fails.
	// That makes the sample useful for checking that a failed mount gives everything back.
	if (damaged)
		writer.TOC().String(kEntry, "bad", true).UInt(kFileType, 9).End();
	// Closes the table itself, so the optional damaged entry has to be added before this.
	writer.TOC().End();
	writer.Attributes().String(kName, "demo").End();
	writer.Write();
}


// The package as /disk/package.kpkg, beside /disk/system with the settings
// text (if any) as system/settings/packages.
struct Mount {
	MemoryDirectory* system;
	Directory* root;
	int fd;
	status_code status;

	// Builds the disk, opens the package and mounts it. A failure is only kept in status, with
	// root left NULL, so a test must check status before it uses root.
	Mount(PackageWriter& writer, const char* settings = NULL)
		:
		system(NULL),
		root(NULL),
		fd(-1)
	{
		memory_tree_reset_vfs();
		MemoryDirectory* disk = memory_tree_directory(NULL, "disk");
		memory_tree_file(disk, "package.kpkg", writer.Data(), writer.Size());
		system = memory_tree_directory(disk, "system");
		if (settings != NULL) {
			memory_tree_file(memory_tree_directory(system, "settings"),
				"packages", settings, strlen(settings));
		}
		// The disk is mounted before the local reference is dropped, and the open() below finds
		// the package through the mounted tree.
		memory_tree_mount(disk);
		disk->Release();
		fd = open("/disk/package.kpkg", O_RDONLY);
		status = packagefs_mount_file(fd, system, root);
	}

	~Mount()
	{
		// root is NULL after a failed mount, or when a test has released it early and cleared the
		// pointer. A test that releases root without clearing it would have it released twice.
		if (root != NULL)
			root->Release();
		close(fd);
	}
};


// Resolves the path from the given directory and returns the node's number, or -1 if it does not
// resolve. A link at the end is followed: "link" gives 5, the number of a/c, not 6, its own.
ino_t
inode_of(Directory* root, const char* path)
{
	Node* node;
	if (get_node_for_path(root, path, &node) != STATUS_OK)
		return -1;
	ino_t inode = node->Inode();
	node->Release();
	return inode;
}


// The paths of every entry below the directory, depth first, as
// "a a/b a/b/x ...".
void
list_tree(Directory* directory, const char* prefix, char* text, size_t size)
{
	// Appends to text, which must already be a terminated string. If the directory cannot be
	// opened nothing is added, so the failure shows up as entries missing from the comparison.
	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return;
	char name[256];
	while (directory->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK) {
		char path[512];
		snprintf(path, sizeof(path), "%s%s", prefix, name);
		if (text[0] != '\0')
			strlcat(text, " ", size);
		strlcat(text, path, size);
		// With false a link is returned as itself and not as its target, so link is listed as a
		// leaf.
		Node* node = directory->Lookup(name, false);
		if (node != NULL && S_ISDIR(node->Type())) {
			// The slash turns this entry's path into the prefix for its children: "a" becomes
			// "a/", from which the next level makes "a/b".
			strlcat(path, "/", sizeof(path));
			list_tree(static_cast<Directory*>(node), path, text, size);
		}
		if (node != NULL)
			node->Release();
	}
	directory->Close(cookie);
}


// Holds the listing inside the object, so the text of a temporary is valid only until the end of
// the full expression that creates it.
struct TreeText {
	char text[1024];

	TreeText(Directory* root)
	{
		// list_tree() appends and tests the first character to decide on a separator, so the
		// buffer must start out empty.
		text[0] = '\0';
		list_tree(root, "", text, sizeof(text));
	}
};


// Returns the log from an offset that debug_log_position() gave earlier, so messages of previous
// cases cannot satisfy a search.
const char*
log_since(size_t mark)
{
	return platform_debug_get_log_buffer(NULL) + mark;
}

}	// namespace


TEST(PackageFS, NumbersFollowThePackageOrder)
{
	PackageWriter writer;
	write_sample(writer);
	Mount mount(writer);
	ASSERT_EQ(mount.status, STATUS_OK);

	EXPECT_STREQ(TreeText(mount.root).text,
		"a a/b a/b/x a/c link f empty");
	// Numbers are given depth first from 1 for the root: a 2, b 3, x 4, c 5, link 6, f 7, empty 8.
	// Going up from the root stays at the root, and an empty path means the root too.
	static const struct {
		const char* path;
		ino_t inode;
	} kCases[] = {
		{ "", 1 }, { ".", 1 }, { "..", 1 }, { "a/..", 1 }, { "a", 2 },
		{ "a/b", 3 }, { "a/b/x", 4 }, { "a/b/..", 2 }, { "a/c", 5 },
		{ "link", 5 }, { "f", 7 }, { "empty", 8 }, { "missing", -1 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].path);
		EXPECT_EQ(inode_of(mount.root, kCases[i].path), kCases[i].inode);
	}
	test_clear_context();
}


TEST(PackageFS, SettingsFileBlocksEntries)
{
	// Blocking a directory removes what is below it as well. Of two blocks for the same package
	// just the first counts, so f goes and a stays. Lists within one block add up, while the f
	// under "Other" is ignored. Settings that do not parse block nothing, and the mount still
	// succeeds.
	static const struct {
		const char* settings;
		const char* tree;
	} kCases[] = {
		{ "Package kelvo {\n EntryBlacklist {\n a/b\n }\n}\n",
			"a a/c link f empty" },
		// a trailing slash, another package, a later "Package kelvo"
		{ "Package kelvo {\n EntryBlacklist {\n a/b/\n }\n}\n",
			"a a/b a/b/x a/c link f empty" },
		{ "Package other {\n EntryBlacklist {\n a\n }\n}\n",
			"a a/b a/b/x a/c link f empty" },
		{ "Package kelvo {\n EntryBlacklist {\n f\n }\n}\n"
			"Package kelvo {\n EntryBlacklist {\n a\n }\n}\n",
			"a a/b a/b/x a/c link empty" },
		// several lists, leading and doubled slashes, missing paths
		{ "Package kelvo {\n EntryBlacklist {\n /link\n a//b/x\n nothing\n"
			" }\n Other {\n f\n }\n EntryBlacklist {\n a/c\n }\n}\n",
			"a a/b f empty" },
		{ "Package kelvo {\n EntryBlacklist {\n a\n empty\n }\n}\n",
			"link f" },
		{ "not { closed\n", "a a/b a/b/x a/c link f empty" },
	};
	PackageWriter writer;
	write_sample(writer);
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %d", (int)i);
		Mount mount(writer, kCases[i].settings);
		ASSERT_EQ(mount.status, STATUS_OK);
		EXPECT_STREQ(TreeText(mount.root).text, kCases[i].tree);
	}
	test_clear_context();

	// blocked entries use up no numbers
	Mount mount(writer, kCases[0].settings);
	ASSERT_EQ(mount.status, STATUS_OK);
	// With b and x gone the count runs a 2, c 3, link 4, f 5.
	EXPECT_EQ(inode_of(mount.root, "a/c"), 3);
	EXPECT_EQ(inode_of(mount.root, "f"), 5);
}


TEST(PackageFS, BlocklistRemovesPaths)
{
	// Paths are matched more strictly here than in the settings file: "/a" and "a//b" match
	// nothing, though leading and doubled slashes work there. A trailing slash is the reverse,
	// working here and not there.
	static const struct {
		const char* paths[2];
		const char* tree;
	} kCases[] = {
		{ { "a/b", NULL }, "a a/c link f empty" },
		{ { "a", "f" }, "link empty" },
		{ { "a/b/x", "link" }, "a a/b a/c f empty" },
		// through a file, empty components, missing paths
		{ { "f/child", "a/c/x" }, "a a/b a/b/x a/c link f empty" },
		{ { "/a", "a//b" }, "a a/b a/b/x a/c link f empty" },
		{ { "", "missing/b" }, "a a/b a/b/x a/c link f empty" },
		// the list drops one trailing slash, so "a/b/" blocks a/b
		{ { "a/b/", NULL }, "a a/c link f empty" },
	};
	PackageWriter writer;
	write_sample(writer);
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %d", (int)i);
		Mount mount(writer);
		ASSERT_EQ(mount.status, STATUS_OK);
		PathBlocklist blocklist;
		// A NULL ends a list of one path early, and the bound of 2 stops a full one.
		for (int j = 0; j < 2 && kCases[i].paths[j] != NULL; j++)
			ASSERT_TRUE(blocklist.Add(kCases[i].paths[j]));
		// Works on the tree already mounted. Paths that match nothing are no error, so STATUS_OK
		// is expected in every case.
		EXPECT_EQ(packagefs_apply_path_blocklist(mount.root, blocklist),
			STATUS_OK);
		EXPECT_STREQ(TreeText(mount.root).text, kCases[i].tree);
	}
	test_clear_context();
}


TEST(PackageFS, FilesReadAndRefuseWrites)
{
	PackageWriter writer;
	write_sample(writer);
	Mount mount(writer);
	ASSERT_EQ(mount.status, STATUS_OK);

	// a is a directory in the sample, which is what makes the cast below valid. c has its own
	// reference and stays usable after a is released.
	Node* file = mount.root->Lookup("a", false);
	ASSERT_TRUE(file != NULL);
	Node* c = static_cast<Directory*>(file)->Lookup("c", false);
	file->Release();
	ASSERT_TRUE(c != NULL);
	EXPECT_EQ(c->Type(), S_IFREG);
	EXPECT_EQ(c->Size(), (off_t)sizeof(kHello) - 1);

	void* cookie;
	// Opening for writing alone is refused, but O_RDWR is accepted and the refusal then comes from
	// WriteAt().
	EXPECT_EQ(c->Open(&cookie, O_WRONLY), STATUS_NOT_ALLOWED);
	ASSERT_EQ(c->Open(&cookie, O_RDWR), STATUS_OK);
	char buffer[64];
	// The file has 14 bytes. A read of 100 from 7 is cut to 14 - 7 = 7, one at 14 is at the end
	// and gives 0, and one at 15 is past the end and an error.
	static const struct {
		off_t pos;
		size_t size;
		ssize_t result;
		const char* bytes;
	} kReads[] = {
		{ 0, 5, 5, "hello" },
		{ 7, 100, 7, "package" },
		{ 14, 10, 0, "" },
		{ 15, 1, STATUS_INVALID_ARGUMENT, "" },
		{ -1, 1, STATUS_INVALID_ARGUMENT, "" },
		{ 3, 0, 0, "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kReads); i++) {
		test_set_context("read at %d", (int)kReads[i].pos);
		// Clearing the buffer terminates whatever is read, so the string comparison also notices
		// bytes written beyond the expected ones.
		memset(buffer, 0, sizeof(buffer));
		EXPECT_EQ(c->ReadAt(cookie, kReads[i].pos, buffer, kReads[i].size),
			kReads[i].result);
		EXPECT_STREQ(buffer, kReads[i].bytes);
	}
	test_clear_context();
	EXPECT_EQ(c->WriteAt(cookie, 0, "x", 1), STATUS_READ_ONLY);
	EXPECT_EQ(c->Close(cookie), STATUS_OK);
	// without a cookie
	memset(buffer, 0, sizeof(buffer));
	// Reading does not depend on an open cookie.
	EXPECT_EQ(c->ReadAt(NULL, 0, buffer, 5), 5);
	EXPECT_STREQ(buffer, "hello");
	c->Release();

	// through descriptors: heap data, inline data, no data
	static const struct {
		const char* path;
		const char* contents;
	} kFiles[] = {
		{ "a/c", kHello }, { "link", kHello }, { "f", "12345678" },
		{ "a/b/x", "xx" }, { "empty", "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kFiles); i++) {
		test_set_context("%s", kFiles[i].path);
		// Unlike Lookup() with false, this follows link, so its contents are those of a/c.
		int fd = open_from(mount.root, kFiles[i].path, O_RDONLY);
		ASSERT_GE(fd, 0);
		memset(buffer, 0, sizeof(buffer));
		EXPECT_EQ(read(fd, buffer, sizeof(buffer)),
			(ssize_t)strlen(kFiles[i].contents));
		EXPECT_STREQ(buffer, kFiles[i].contents);
		EXPECT_EQ(write(fd, "x", 1), -1);
		EXPECT_EQ(errno, STATUS_READ_ONLY);
		close(fd);
	}
	test_clear_context();
	EXPECT_LT(open_from(mount.root, "f", O_WRONLY), 0);
	EXPECT_LT(open_from(mount.root, "a", O_WRONLY), 0);
}


TEST(PackageFS, LinksAndDirectories)
{
	PackageWriter writer;
	write_sample(writer);
	Mount mount(writer);
	ASSERT_EQ(mount.status, STATUS_OK);

	Node* link = mount.root->Lookup("link", false);
	ASSERT_TRUE(link != NULL);
	EXPECT_EQ(link->Type(), S_IFLNK);
	// The size counts the terminating null: "a/c" is 3 characters plus 1. A buffer of 3 is
	// therefore refused below and one of 4 is just enough.
	EXPECT_EQ(link->Size(), 4);
	char target[8];
	EXPECT_EQ(link->ReadLink(NULL, 64), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(link->ReadLink(target, 3), STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(link->ReadLink(target, 4), STATUS_OK);
	EXPECT_STREQ(target, "a/c");
	EXPECT_EQ(link->ReadAt(NULL, 0, target, 1), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(link->WriteAt(NULL, 0, target, 1), STATUS_READ_ONLY);
	// Too small on purpose: names are cut to two characters and a null, and the call still
	// succeeds. A link target that does not fit is an error instead.
	char name[3];
	EXPECT_EQ(link->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "li");
	link->Release();

	Directory* root = mount.root;
	EXPECT_EQ(root->ReadAt(NULL, 0, target, 1), STATUS_IS_A_DIRECTORY);
	EXPECT_EQ(root->WriteAt(NULL, 0, target, 1), STATUS_IS_A_DIRECTORY);
	EXPECT_EQ(root->Size(), 0);
	EXPECT_FALSE(root->IsEmpty());
	void* cookie;
	EXPECT_EQ(root->Open(&cookie, O_WRONLY), STATUS_NOT_ALLOWED);
	ASSERT_EQ(root->Open(&cookie, O_RDONLY), STATUS_OK);
	Node* node;
	// GetNextNode() and GetNextEntry() advance the same position in the cookie. The two nodes are
	// a and link, so the names that follow are f and empty, and then the end.
	ASSERT_EQ(root->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node->Inode(), 2);
	ASSERT_EQ(root->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node->Inode(), 6);
	EXPECT_EQ(root->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "f");
	EXPECT_EQ(root->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_EQ(root->GetNextEntry(cookie, name, sizeof(name)),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(root->Rewind(cookie), STATUS_OK);
	EXPECT_EQ(root->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "a");
	EXPECT_EQ(root->Close(cookie), STATUS_OK);

	PathBlocklist blocklist;
	blocklist.Add("a/b/x");
	packagefs_apply_path_blocklist(root, blocklist);
	// Lookup() takes a single name and does not walk a path, so b has to be reached through a.
	node = root->Lookup("a/b", false);
	EXPECT_TRUE(node == NULL);
	Node* a = root->Lookup("a", false);
	ASSERT_TRUE(a != NULL);
	node = static_cast<Directory*>(a)->Lookup("b", false);
	a->Release();
	ASSERT_TRUE(node != NULL);
	// Blocking its only child leaves b in place as an empty directory.
	EXPECT_TRUE(static_cast<Directory*>(node)->IsEmpty());
	node->Release();
}


// Damaged trees are refused with the status and the source line logged.
TEST(PackageFS, DamagedTreesAreRefused)
{
	static const struct {
		const char* what;
		int kind;
	} kCases[] = {
		{ "an entry inside a file", 0 },
		{ "an entry inside a link", 1 },
		{ "a link without a target", 2 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		memory_tree_reset_vfs();
		PackageWriter writer;
		AttributeTree& toc = writer.TOC();
		switch (kCases[i].kind) {
			case 0:
				toc.String(kEntry, "file", true).UInt(kFileType, kFile)
					.String(kEntry, "child", true).End().End();
				break;
			case 1:
				toc.String(kEntry, "link", true).UInt(kFileType, kSymlink)
					.String(kSymlinkPath, "x")
					.String(kEntry, "child", true).End().End();
				break;
			case 2:
				toc.String(kEntry, "link", true).UInt(kFileType, kSymlink)
					.End();
				break;
		}
		toc.End();
		writer.Attributes().String(kName, "demo").End();
		writer.Write();

		// Taken right before the mount, so that just the messages of this case are searched.
		size_t mark = debug_log_position();
		Mount mount(writer);
		EXPECT_EQ(mount.status, STATUS_BAD_DATA);
		EXPECT_TRUE(mount.root == NULL);
		EXPECT_TRUE(strstr(log_since(mark),
			"src/system/boot/loader/file_systems/packagefs/") != NULL);
		EXPECT_TRUE(strstr(log_since(mark), ": Bad data\n") != NULL);
	}
	test_clear_context();

	// not a package at all
	PackageWriter writer;
	write_sample(writer);
	// Changing one bit of the first byte is enough for a refusal. It has to happen after
	// write_sample() has written the package and before Mount takes the data.
	writer.Data()[0] ^= 1;
	Mount mount(writer);
	EXPECT_EQ(mount.status, STATUS_BAD_DATA);
}


// Everything a mount takes comes back when its last node goes, also after
// a failed mount; the caller's descriptor may be closed while it is mounted.
TEST(PackageFS, MountsGiveTheirMemoryBack)
{
	const char* settings = "Package kelvo {\n EntryBlacklist {\n a/b\n }\n}\n";
	for (int damaged = 0; damaged < 2; damaged++) {
		test_set_context(damaged ? "damaged" : "sound");
		PackageWriter writer;
		write_sample(writer, damaged);
		// A first mount is made and fully undone before the heap is measured, so memory that stays
		// allocated after first use is not mistaken for a leak.
		Mount mount(writer, settings);
		EXPECT_EQ(mount.status == STATUS_OK, !damaged);
		if (mount.root != NULL)
			mount.root->Release();
		// The destructor would otherwise release the root a second time.
		mount.root = NULL;
		close(mount.fd);

		// Measured with no package mounted and its descriptor closed. Everything opened from here
		// on has to be closed or released before the comparison at the end.
		size_t before = heap_available();
		mount.fd = open("/disk/package.kpkg", O_RDONLY);
		Directory* root = NULL;
		EXPECT_EQ(packagefs_mount_file(mount.fd, mount.system, root)
			== STATUS_OK, !damaged);
		// Closed before anything is read: the read through link below shows that the mount does
		// not need the caller's descriptor.
		close(mount.fd);
		// Keeps the destructor from closing a descriptor number that may by then belong to another
		// file.
		mount.fd = -1;
		if (root != NULL) {
			char buffer[32];
			int fd = open_from(root, "link", O_RDONLY);
			EXPECT_EQ(read(fd, buffer, sizeof(buffer)),
				(ssize_t)sizeof(kHello) - 1);
			close(fd);
			root->Release();
		}
		EXPECT_EQ((size_t)heap_available(), before);
	}
	test_clear_context();
}
