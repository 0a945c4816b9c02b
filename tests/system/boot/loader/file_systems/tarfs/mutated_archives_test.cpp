// Thousands of damaged archives from a fixed seed: headers with random
// bytes, sizes past the end, names without a NUL, deep and climbing paths,
// files and directories in each other's way, cut archives, and damaged gzip
// members around sound ones. Every mount must end, give its region and heap
// back, and whatever it mounts may only show bytes of the archive: each
// file's data is a block-aligned range of it, and every name and link text
// fits its field.

#include <boot/entry_name.h>

#include "fuzz_random.h"
#include "tar_archive.h"

namespace {

const size_t kTarCapacity = 64 * 1024;
uint8 sBase[kTarCapacity];
size_t sBaseSize;
uint8 sTar[kTarCapacity];
size_t sTarSize;
uint8 sImage[kTarCapacity + 4096];
uint8 sData[kTarCapacity];

const int kMaxDepth = 64;
const int32 kMaxEntries = 4096;


void
make_base_archive()
{
	TarWriter tar(sBase, sizeof(sBase));
	for (size_t i = 0; i < 3000; i++)
		sData[i] = (uint8)(i * 31 + i / 256);
	tar.AddDirectory("system/");
	tar.Add("system/kernel_x86_64", '0', sData, 3000);
	tar.AddFile("system/settings/kernel", "multiboot true\n");
	tar.AddLink("system/settings/self", "kernel");
	tar.AddLink("system/up", "..");
	tar.Add("system/empty", '0');
	tar.AddDirectory("home/config/");
	tar.AddFile("home/config/settings/boot", "a file in implicit directories");
	tar.AddFile("./data/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
		"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "a full name field");
	tar_header* old = tar.Add("old", '\0', sData + 100, 700);
	memcpy(old->magic, "ustar  ", 8);
	seal_header(old);
	tar.End();
	sBaseSize = tar.Size();
}


// #pragma mark - mutations


char
random_path_byte()
{
	static const char kBytes[] = "/./..a/b";
	return random_one_in(4) ? (char)next_random() : kBytes[random_below(8)];
}


void
mutate_tar()
{
	int32 blocks = sTarSize / kTarBlockSize;
	tar_header* header = (tar_header*)(sTar
		+ random_below(blocks) * kTarBlockSize);
	switch (random_below(10)) {
		case 0:
			((uint8*)header)[random_below(kTarBlockSize)] = next_random();
			break;
		case 1:
			sTar[random_below(sTarSize)] = next_random();
			break;
		case 2:
		{
			// octal digits that may fill the field, with sizes far past
			// the end among them
			size_t digits = 1 + random_below(sizeof(header->size));
			memset(header->size, 0, sizeof(header->size));
			for (size_t i = 0; i < digits; i++)
				header->size[i] = '0' + random_below(8);
			break;
		}
		case 3:
			for (size_t i = 0; i < sizeof(header->name); i++)
				header->name[i] = random_path_byte();
			break;
		case 4:
			for (size_t i = 0; i < sizeof(header->linkname); i++)
				header->linkname[i] = 1 + random_below(255);
			break;
		case 5:
		{
			static const char kTypes[] = { '0', '\0', '1', '2', '5', 'L',
				'x', '7' };
			header->type = random_one_in(8)
				? (char)next_random() : kTypes[random_below(8)];
			break;
		}
		case 6:
			sTarSize = random_below(sTarSize + 1);
			break;
		case 7:
			memcpy(header, sTar + random_below(blocks) * kTarBlockSize,
				kTarBlockSize);
			break;
		case 8:
		{
			// deep paths, climbing paths and names that are only slashes
			static const char* const kParts[] = { "a/", "../", "./", "/",
				"system/", "system" };
			const char* part = kParts[random_below(6)];
			memset(header->name, 0, sizeof(header->name));
			for (size_t used = 0;
					used + strlen(part) <= sizeof(header->name);
					used += strlen(part)) {
				memcpy(header->name + used, part, strlen(part));
			}
			break;
		}
		case 9:
		{
			static const char* const kMagics[] = { "ustar", "ustar  ", "",
				"ustaR" };
			const char* magic = kMagics[random_below(4)];
			memset(header->magic, 0, 8);
			memcpy(header->magic, magic, strlen(magic));
			break;
		}
	}
}


// Seals every block that looks like a header, so that mutations reach the
// checks behind the checksum.
void
seal_headers()
{
	for (size_t offset = 0; offset + kTarBlockSize <= sTarSize;
			offset += kTarBlockSize) {
		tar_header* header = (tar_header*)(sTar + offset);
		if (header->magic[0] == 'u')
			seal_header(header);
	}
}


void
mutate_member(size_t* _size)
{
	size_t size = *_size;
	switch (random_below(4)) {
		case 0:
			// the header and the first stored block's framing
			sImage[random_below(size < 20 ? size : 20)] = next_random();
			break;
		case 1:
			sImage[3] = next_random();
			break;
		case 2:
			sImage[random_below(size)] = next_random();
			break;
		case 3:
			*_size = random_below(size + 1);
			break;
	}
}


// #pragma mark - checks


// Names lie within the name field of some block (cut there at slashes),
// link texts begin the link name field of one.
bool
is_in_field(const char* text, size_t fieldOffset, size_t fieldSize,
	bool atFieldStart)
{
	size_t length = strlen(text);
	if (length > fieldSize)
		return false;
	size_t lastStart = atFieldStart ? 0 : fieldSize - length;
	for (size_t block = 0; block + kTarBlockSize <= sTarSize;
			block += kTarBlockSize) {
		for (size_t start = 0; start <= lastStart; start++) {
			if (memcmp(sTar + block + fieldOffset + start, text, length) == 0)
				return true;
		}
	}
	return false;
}


// File data begins right after some header block and ends in the archive.
bool
is_data_of_archive(const uint8* data, size_t size)
{
	for (size_t start = kTarBlockSize; start + size <= sTarSize;
			start += kTarBlockSize) {
		if (memcmp(sTar + start, data, size) == 0)
			return true;
	}
	return false;
}


class TreeCheck {
public:
	TreeCheck(bool archiveKnown) : fArchiveKnown(archiveKnown), fEntries(0) {}

	void
	CheckDirectory(Directory* directory, int depth)
	{
		if (depth > kMaxDepth) {
			test_fail(__FILE__, __LINE__, "a tree deeper than %d", kMaxDepth);
			return;
		}
		void* cookie;
		if (directory->Open(&cookie, O_RDONLY) != STATUS_OK) {
			test_fail(__FILE__, __LINE__, "a directory does not open");
			return;
		}
		Node* node;
		while (directory->GetNextNode(cookie, &node) == STATUS_OK) {
			if (++fEntries > kMaxEntries) {
				test_fail(__FILE__, __LINE__, "more than %d entries",
					(int)kMaxEntries);
				break;
			}
			_CheckEntry(directory, node, depth);
			if (test_current_failed())
				break;
		}
		directory->Close(cookie);
	}

private:
	void
	_CheckEntry(Directory* directory, Node* node, int depth)
	{
		char name[256];
		EXPECT_EQ(node->GetName(name, sizeof(name)), STATUS_OK);
		EXPECT_LE(strlen(name), 100);
		if (fArchiveKnown)
			EXPECT_TRUE(is_in_field(name, 0, 100, false));
		// every name listed reaches the entry that lists it, so none is
		// listed twice
		EXPECT_TRUE(is_valid_entry_name(name));
		Node* found = directory->LookupDontTraverse(name);
		EXPECT_EQ(found, node);
		if (found != NULL)
			found->Release();

		switch (node->Type()) {
			case S_IFREG:
				_CheckFile(node);
				break;
			case S_IFLNK:
			{
				char text[128];
				EXPECT_EQ(node->ReadLink(text, sizeof(text)), STATUS_OK);
				EXPECT_LE(strlen(text), 100);
				EXPECT_EQ(node->Size(), (off_t)strlen(text) + 1);
				if (fArchiveKnown)
					EXPECT_TRUE(is_in_field(text, 157, 100, true));
				break;
			}
			case S_IFDIR:
				CheckDirectory((Directory*)node, depth + 1);
				break;
			default:
				test_fail(__FILE__, __LINE__, "a node of type %#x",
					(unsigned)node->Type());
		}
	}

	void
	_CheckFile(Node* file)
	{
		off_t size = file->Size();
		ASSERT_GE(size, 0);
		ASSERT_LE(size, (off_t)TarFS::kMaxArchiveSize);
		static uint8 sContents[TarFS::kMaxArchiveSize];
		ASSERT_EQ(file->ReadAt(NULL, 0, sContents, sizeof(sContents)), size);
		if (fArchiveKnown)
			EXPECT_TRUE(is_data_of_archive(sContents, size));
	}

	bool fArchiveKnown;
	int32 fEntries;
};


// Mounts the image, checks what it shows and that the mount gives back
// what it took; true when it mounted.
bool
mount_and_check(size_t imageSize, bool archiveKnown)
{
	int32 regions = region_count();
	int available = heap_available();
	bool mounted;
	{
		MountedImage image(sImage, imageSize);
		mounted = image.Status() == STATUS_OK;
		EXPECT_TRUE(mounted || image.Status() == STATUS_ERROR);
		if (mounted) {
			TreeCheck check(archiveKnown);
			check.CheckDirectory(image.Root(), 0);
		}
	}
	EXPECT_EQ(region_count(), regions);
	EXPECT_EQ(heap_available(), available);
	return mounted;
}


TEST(MutatedArchives, NeverShowMoreThanTheArchiveHolds)
{
	memory_tree_reset_vfs();
	make_base_archive();
	fuzz_random_seed(0x7a3f19c2d4e58b61ULL);
	const int kRounds = 4000;
	int mounted = 0;
	for (int round = 0; round < kRounds && !test_current_failed(); round++) {
		test_set_context("round %d", round);
		memcpy(sTar, sBase, sBaseSize);
		sTarSize = sBaseSize;
		int mutations = 1 + random_below(4);
		for (int i = 0; i < mutations && sTarSize >= kTarBlockSize; i++)
			mutate_tar();
		if (!random_one_in(4))
			seal_headers();

		TarWriter tar(sTar, sizeof(sTar));
		tar.SetSize(sTarSize);
		size_t size = make_image(tar, sImage, sizeof(sImage));
		ASSERT_GT(size, 0);
		if (mount_and_check(size, true))
			mounted++;
	}
	// the damage is not so heavy that nothing mounts
	EXPECT_GT(mounted, kRounds / 10);
	EXPECT_LT(mounted, kRounds);
}


TEST(MutatedArchives, DamagedMembersAroundASoundArchive)
{
	memory_tree_reset_vfs();
	make_base_archive();
	fuzz_random_seed(0x1c9e2b7f30a4d586ULL);
	const int kRounds = 2000;
	int mounted = 0;
	for (int round = 0; round < kRounds && !test_current_failed(); round++) {
		test_set_context("round %d", round);
		memcpy(sTar, sBase, sBaseSize);
		sTarSize = sBaseSize;
		TarWriter tar(sTar, sizeof(sTar));
		tar.SetSize(sTarSize);
		GzipHeaderParts parts = { (uint8)(random_below(32) & 0x1e),
			(uint16)random_below(64), "archive.tar", "comment" };
		size_t size = make_image(tar, sImage, sizeof(sImage), 0, parts);
		ASSERT_GT(size, 0);
		int mutations = 1 + random_below(3);
		for (int i = 0; i < mutations && size > 0; i++)
			mutate_member(&size);
		// the member's stored bytes may now be anything
		if (mount_and_check(size, false))
			mounted++;
	}
	EXPECT_GT(mounted, 0);
	EXPECT_LT(mounted, kRounds);
}

}	// namespace
