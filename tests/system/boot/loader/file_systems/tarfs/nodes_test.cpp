// The nodes of a mounted tar volume: reading files, names cut to buffers,
// link texts and link traversal, directory listings and lookups, the
// references they take and give, and IDs across volumes.

#include "tar_archive.h"

#include <dirent.h>

namespace {

uint8 sTar[64 * 1024];
// Larger than sTar because gzip_stored() asks for room for the data, the block framing and a
// margin of 1024 bytes. A full archive of 65536 bytes needs 1024 + 65536 + 2 * 5 + 8 = 66578
// bytes, which these 81920 hold.
uint8 sImage[80 * 1024];
uint8 sContents[3000];

// a target that fills the link name field without a NUL
const char* const kLongLink = "../../../aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
	"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";


// One archive for most tests: a file of several blocks, a file and links
// in a directory, an empty directory.
size_t
sample_image()
{
	memory_tree_reset_vfs();
	// Neighbouring bytes differ (1, 14, 27 and so on), so a read that starts one byte off fails
	// the comparison.
	for (size_t i = 0; i < sizeof(sContents); i++)
		sContents[i] = (uint8)(i * 13 + 1);
	TarWriter tar(sTar, sizeof(sTar));
	// No header declares system/ or system/settings/, so the volume has to make both from the
	// paths of their entries. The 3000 bytes fill five blocks and 440 bytes of a sixth; the 72
	// bytes of padding behind them must not show in a read.
	tar.Add("system/kernel_x86_64", '0', sContents, sizeof(sContents));
	tar.AddFile("system/settings/kernel", "multiboot true\n");
	tar.AddLink("system/settings/self", "kernel");
	tar.AddLink("system/settings/up", "..");
	tar.AddLink("system/settings/long", kLongLink);
	tar.AddLink("system/settings/absolute", "/Boot from CD-ROM/system");
	tar.AddDirectory("empty/");
	tar.End();
	return make_image(tar, sImage, sizeof(sImage));
}


TEST(TarNodes, FilesReadWhatTheArchiveHolds)
{
	// The image size is a constructor argument, so sample_image() has filled sImage before the
	// mount reads it.
	MountedImage mounted(sImage, sample_image());
	Node* file = mounted.Find("system/kernel_x86_64");
	ASSERT_NE(file, (Node*)NULL);
	EXPECT_EQ(file->Type(), 0x8000);
	EXPECT_EQ(file->Size(), (off_t)sizeof(sContents));

	static uint8 sBuffer[4096];
	// Position 511 with size 2 straddles the first block boundary of the data. Reads that reach
	// past the end are shortened: at 2999 a request for 100 bytes gives 1, and from 3000 on it
	// gives 0. At the largest position, adding the size would overflow off_t, so the end of a read
	// cannot be found by a plain sum.
	static const struct {
		off_t position;
		size_t size;
		ssize_t result;
		bool nullBuffer;
	} kCases[] = {
		{ 0, sizeof(sContents), sizeof(sContents), false },
		{ 0, sizeof(sBuffer), sizeof(sContents), false },
		{ 511, 2, 2, false },
		{ 1000, 1500, 1500, false },
		{ sizeof(sContents) - 1, 100, 1, false },
		{ sizeof(sContents), 100, 0, false },
		{ sizeof(sContents) + 1, 100, 0, false },
		{ 0x7fffffffffffffffLL, 100, 0, false },
		{ 100, 0, 0, false },
		{ -1, 100, STATUS_INVALID_ARGUMENT, false },
		{ 0, 100, STATUS_INVALID_ARGUMENT, true },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("read %zu at %lld", kCases[i].size,
			(long long)kCases[i].position);
		// The fill marks untouched bytes. The longest read returns 3000 of the buffer's 4096
		// bytes, so there is a marked byte left to look at behind each result.
		memset(sBuffer, 0xee, sizeof(sBuffer));
		ssize_t result = file->ReadAt(NULL, kCases[i].position,
			kCases[i].nullBuffer ? NULL : sBuffer, kCases[i].size);
		EXPECT_EQ(result, kCases[i].result);
		if (result > 0)
			EXPECT_MEMEQ(sBuffer, sContents + kCases[i].position, result);
		// nothing beyond the count is touched
		if (result >= 0 && !kCases[i].nullBuffer)
			EXPECT_EQ(sBuffer[result], 0xee);
	}
	EXPECT_EQ(file->WriteAt(NULL, 0, "x", 1), STATUS_NOT_ALLOWED);
	EXPECT_EQ(file->ReadLink((char*)sBuffer, sizeof(sBuffer)),
		STATUS_INVALID_ARGUMENT);
	file->Release();
}


TEST(TarNodes, NamesAreCutToTheBuffer)
{
	MountedImage mounted(sImage, sample_image());
	Node* file = mounted.Find("system/kernel_x86_64");
	Node* settings = mounted.Find("system/settings");
	ASSERT_NE(file, (Node*)NULL);
	ASSERT_NE(settings, (Node*)NULL);
	// Without traversal this is the link itself; with it the node would be the file "kernel", and
	// the name cases for "self" would fail.
	Node* self = as_directory(settings)->Lookup("self", false);
	ASSERT_NE(self, (Node*)NULL);

	// The size counts the NUL. "kernel_x86_64" has 13 characters, so 14 bytes hold it whole, while
	// 13 bytes get the first 12 characters, a NUL and the error status.
	static const struct {
		const char* name;
		size_t size;
		status_code status;
		const char* result;
	} kCases[] = {
		{ "kernel_x86_64", 64, STATUS_OK, "kernel_x86_64" },
		{ "kernel_x86_64", 14, STATUS_OK, "kernel_x86_64" },
		{ "kernel_x86_64", 13, STATUS_VALUE_TOO_LARGE, "kernel_x86_6" },
		{ "kernel_x86_64", 1, STATUS_VALUE_TOO_LARGE, "" },
		{ "self", 5, STATUS_OK, "self" },
		{ "self", 4, STATUS_VALUE_TOO_LARGE, "sel" },
		{ "settings", 9, STATUS_OK, "settings" },
		{ "settings", 3, STATUS_VALUE_TOO_LARGE, "se" },
		{ "Boot from CD-ROM", 17, STATUS_OK, "Boot from CD-ROM" },
		{ "Boot from CD-ROM", 8, STATUS_VALUE_TOO_LARGE, "Boot fr" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s into %zu bytes", kCases[i].name, kCases[i].size);
		// The root is borrowed from the mounted image, whose destructor releases it. The other
		// three nodes carry references of this test, which it gives back at the end.
		Node* node = strcmp(kCases[i].name, "self") == 0 ? self
			: strcmp(kCases[i].name, "settings") == 0 ? settings
			: strcmp(kCases[i].name, "kernel_x86_64") == 0 ? file
			: (Node*)mounted.Root();
		char buffer[64];
		// With no NUL in the buffer beforehand, the string comparison only holds if GetName()
		// terminates the name, also when it cuts it.
		memset(buffer, 'x', sizeof(buffer));
		EXPECT_EQ(node->GetName(buffer, kCases[i].size), kCases[i].status);
		EXPECT_STREQ(buffer, kCases[i].result);
	}
	char untouched = 'x';
	// With no room even for a NUL, nothing may be written.
	EXPECT_EQ(file->GetName(&untouched, 0), STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(untouched, 'x');

	self->Release();
	settings->Release();
	file->Release();
}


TEST(TarNodes, LinksGiveTheirTextAndAreFollowed)
{
	MountedImage mounted(sImage, sample_image());
	Directory* settings = as_directory(mounted.Find("system/settings"));
	ASSERT_NE(settings, (Directory*)NULL);

	static const struct {
		const char* name;
		const char* target;
	} kLinks[] = {
		{ "self", "kernel" },
		{ "up", ".." },
		{ "long", kLongLink },
		{ "absolute", "/Boot from CD-ROM/system" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kLinks); i++) {
		test_set_context("%s", kLinks[i].name);
		Node* link = settings->Lookup(kLinks[i].name, false);
		ASSERT_NE(link, (Node*)NULL);
		size_t length = strlen(kLinks[i].target);
		EXPECT_EQ(link->Type(), 0xa000);
		// The size includes the NUL, so a buffer of Size() bytes is just enough for ReadLink(): 7
		// bytes for "kernel".
		EXPECT_EQ(link->Size(), (off_t)length + 1);

		char buffer[128];
		memset(buffer, 'x', sizeof(buffer));
		// Unlike GetName(), which cuts a name, ReadLink() fails without writing a shortened
		// target, since that would be a different path.
		EXPECT_EQ(link->ReadLink(buffer, length), STATUS_VALUE_TOO_LARGE);
		EXPECT_EQ(buffer[0], 'x');
		EXPECT_EQ(link->ReadLink(buffer, length + 1), STATUS_OK);
		EXPECT_STREQ(buffer, kLinks[i].target);
		EXPECT_EQ(link->ReadAt(NULL, 0, buffer, sizeof(buffer)),
			STATUS_NOT_ALLOWED);
		EXPECT_EQ(link->WriteAt(NULL, 0, buffer, 1), STATUS_NOT_ALLOWED);
		link->Release();
	}
	// Makes sure the "long" case does fill its field. In a ustar header the magic follows
	// directly, so reading up to a NUL would append "ustar" to the target.
	EXPECT_EQ(strlen(kLongLink), 100);

	// relative targets from the link's directory
	Node* self = settings->Lookup("self", true);
	ASSERT_NE(self, (Node*)NULL);
	char text[32];
	EXPECT_EQ(self->ReadAt(NULL, 0, text, sizeof(text)), 15);
	EXPECT_MEMEQ(text, "multiboot true\n", 15);
	self->Release();
	Node* up = settings->Lookup("up", true);
	EXPECT_STREQ(list_of(as_directory(up)), "kernel_x86_64,settings");
	if (up != NULL)
		up->Release();
	// an absolute target once the volume is mounted in the root
	EXPECT_TRUE(settings->Lookup("absolute", true) == NULL);
	// The absolute target starts with the volume's name, so it resolves only once the root
	// directory knows the volume.
	ASSERT_EQ(gRoot->AddVolume(mounted.Root(), NULL), STATUS_OK);
	Node* absolute = settings->Lookup("absolute", true);
	EXPECT_STREQ(list_of(as_directory(absolute)), "kernel_x86_64,settings");
	if (absolute != NULL)
		absolute->Release();
	settings->Release();
	// Comes before mounted goes out of scope, so the root directory is reset while the volume and
	// its partition still exist.
	memory_tree_reset_vfs();
}


TEST(TarNodes, DirectoriesListTheirEntriesInArchiveOrder)
{
	MountedImage mounted(sImage, sample_image());
	Directory* root = mounted.Root();
	EXPECT_STREQ(list_of(root), "system,empty");
	Directory* settings = as_directory(mounted.Find("system/settings"));
	ASSERT_NE(settings, (Directory*)NULL);
	EXPECT_STREQ(list_of(settings), "kernel,self,up,long,absolute");
	EXPECT_EQ(settings->Type(), 0x4000);
	EXPECT_EQ(settings->Size(), 0);
	EXPECT_FALSE(settings->IsEmpty());
	Node* empty = mounted.Find("empty");
	ASSERT_NE(as_directory(empty), (Directory*)NULL);
	EXPECT_TRUE(as_directory(empty)->IsEmpty());
	EXPECT_STREQ(list_of(as_directory(empty)), "");

	// a cookie holds a reference; nodes come without one
	int32 references = NodeReferences::Of(settings);
	void* cookie;
	ASSERT_EQ(settings->Open(&cookie, O_RDONLY), STATUS_OK);
	EXPECT_EQ(NodeReferences::Of(settings), references + 1);
	Node* node;
	ASSERT_EQ(settings->GetNextNode(cookie, &node), STATUS_OK);
	Node* kernel = settings->Lookup("kernel", false);
	EXPECT_EQ(node, kernel);
	// One reference is the tree's and one comes from Lookup(). A third would mean that
	// GetNextNode() had taken one that callers do not release.
	EXPECT_EQ(NodeReferences::Of(kernel), 2);
	kernel->Release();
	char name[32];
	// GetNextNode() and GetNextEntry() advance the same cookie, so this call continues behind
	// "kernel".
	ASSERT_EQ(settings->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "self");
	// Takes "up", "long" and "absolute", the last of the five entries, so that both calls below
	// meet the end.
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(settings->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(settings->GetNextEntry(cookie, name, sizeof(name)),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(settings->GetNextNode(cookie, &node), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(settings->Rewind(cookie), STATUS_OK);
	ASSERT_EQ(settings->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "kernel");
	EXPECT_EQ(settings->Close(cookie), STATUS_OK);
	EXPECT_EQ(NodeReferences::Of(settings), references);

	// the same through the directory streams of the root
	ASSERT_EQ(gRoot->AddVolume(root, NULL), STATUS_OK);
	DIR* dir = opendir("/Boot from CD-ROM/system");
	ASSERT_NE(dir, (DIR*)NULL);
	Node* system = mounted.Find("system");
	static const char* const kExpected[] = { "kernel_x86_64", "settings" };
	for (size_t i = 0; i < TEST_CASE_COUNT(kExpected); i++) {
		dirent* entry = readdir(dir);
		ASSERT_NE(entry, (dirent*)NULL);
		EXPECT_STREQ(entry->d_name, kExpected[i]);
		Node* child = as_directory(system)->Lookup(kExpected[i], false);
		EXPECT_EQ(entry->d_ino, child->Inode());
		child->Release();
	}
	// The stream ends after the two names, without entries for "." or "..".
	EXPECT_EQ(readdir(dir), (dirent*)NULL);
	closedir(dir);
	system->Release();
	settings->Release();
	empty->Release();
	memory_tree_reset_vfs();
}


TEST(TarNodes, LookupsHandOutReferences)
{
	MountedImage mounted(sImage, sample_image());
	Directory* root = mounted.Root();
	Directory* system = as_directory(mounted.Find("system"));
	ASSERT_NE(system, (Directory*)NULL);
	// One reference is held by the tree, the other was handed out by Find().
	EXPECT_EQ(NodeReferences::Of(system), 2);

	// A null expected node means that only the name decides: "settings" must be found, while its
	// prefix "setting" and the longer "settings2" must not match it.
	static const struct {
		const char* name;
		Node* expected;
	} kCases[] = {
		{ ".", system },
		{ "..", root },
		{ "settings", NULL },
		{ "setting", NULL },
		{ "settings2", NULL },
		{ "", NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].name);
		Node* node = system->LookupDontTraverse(kCases[i].name);
		bool found = strcmp(kCases[i].name, "settings") == 0;
		if (kCases[i].expected != NULL)
			EXPECT_EQ(node, kCases[i].expected);
		else
			EXPECT_EQ(node != NULL, found);
		if (node == NULL)
			continue;
		// Reading the count after the release is possible because the tree still holds the node.
		int32 references = NodeReferences::Of(node);
		EXPECT_EQ(node->Release(), STATUS_OK);
		EXPECT_EQ(NodeReferences::Of(node), references - 1);
	}
	EXPECT_EQ(NodeReferences::Of(system), 2);

	// the root of the volume has no parent
	EXPECT_EQ(root->LookupDontTraverse(".."), (Node*)NULL);
	EXPECT_EQ(root->Lookup("..", true), (Node*)NULL);
	Node* itself = root->LookupDontTraverse(".");
	EXPECT_EQ(itself, (Node*)root);
	if (itself != NULL)
		itself->Release();
	system->Release();
}


TEST(TarNodes, IDsAreUniqueAcrossVolumes)
{
	// Both volumes mount the same bytes, so IDs derived from an entry's place in the archive would
	// collide.
	size_t size = sample_image();
	MountedImage first(sImage, size);
	MountedImage second(sImage, size);
	ASSERT_EQ(first.Status(), STATUS_OK);
	ASSERT_EQ(second.Status(), STATUS_OK);

	// each volume's root and entries, the first volume's first
	static const char* const kPaths[] = { "", "system", "system/kernel_x86_64",
		"system/settings", "system/settings/kernel", "empty" };
	const size_t kCount = TEST_CASE_COUNT(kPaths);
	ino_t seen[2 * kCount];
	size_t count = 0;
	const MountedImage* const kVolumes[] = { &first, &second };
	for (const MountedImage* mounted : kVolumes) {
		for (const char* path : kPaths) {
			Node* node = mounted->Find(path);
			ASSERT_NE(node, (Node*)NULL);
			seen[count++] = node->Inode();
			node->Release();
		}
	}
	// Indexes 0 to 5 belong to the first volume and 6 to 11 to the second. Comparing each ID with
	// those before it covers every pair once.
	for (size_t i = 0; i < count; i++) {
		test_set_context("ID %zu", i);
		EXPECT_GT(seen[i], 0);
		for (size_t j = 0; j < i; j++)
			EXPECT_NE(seen[i], seen[j]);
		// the second volume's entries were all made after the first's
		if (i >= kCount)
			EXPECT_GT(seen[i], seen[kCount - 1]);
	}
}

}	// namespace
