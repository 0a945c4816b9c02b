// The FAT file system on images made by mkfs.fat and mtools: the
// boot-sector checks, names, lookups, reads, the file map, directories,
// file creation and writing, and writes that fail part-way. The images lie
// in the working directory, where fat_volume_test.sh makes them; images
// that the tests write are left there as write-*.img, inject-only-*.img and
// inject-after-*.img for the script to check with fsck.fat.

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_systems/fat/dir_cookie.h"
#include "file_systems/fat/file.h"

#include "fat_test_image.h"
#include "heap_setup.h"
#include "test.h"

using FATFS::dir_cookie;

namespace {

const size_t kMaxFileSize = 1024 * 1024;
uint8 sExpected[kMaxFileSize];
uint8 sRead[kMaxFileSize];


// Copies a fixture to the named image that a test writes to.
bool
fresh_copy(const char* fixture, const char* copy)
{
	ensure_heap();
	return copy_image(fixture, copy);
}


const char*
format(const char* format, ...) __attribute__((format(printf, 1, 2)));

const char*
format(const char* text, ...)
{
	static char sBuffer[4][256];
	static int32 sNext = 0;
	char* buffer = sBuffer[sNext++ % 4];
	va_list args;
	va_start(args, text);
	vsnprintf(buffer, sizeof(sBuffer[0]), text, args);
	va_end(args);
	return buffer;
}


// The entry named name in the directory, found through the cookie.
bool
find_entry(FATFS::Directory* directory, const char* name, dir_cookie& cookie)
{
	while (directory->GetNextEntry(&cookie, FATFS::kAttributeVolumeLabel, 0)
			== STATUS_OK) {
		if (strcmp(cookie.name, name) == 0)
			return true;
	}
	return false;
}


int32
count_entries(Directory* directory)
{
	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return -1;
	char name[256];
	int32 count = 0;
	while (directory->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK)
		count++;
	directory->Close(cookie);
	return count;
}


bool
same_as_host_file(TestImage& image, const char* path, const char* hostPath)
{
	static uint8 sHost[kMaxFileSize];
	static uint8 sVolume[kMaxFileSize];
	ssize_t expected = read_host_file(hostPath, sHost, sizeof(sHost));
	ssize_t read = read_volume_file(image, path, sVolume, sizeof(sVolume));
	EXPECT_GE(expected, 0);
	EXPECT_EQ(read, expected);
	return expected >= 0 && read == expected
		&& EXPECT_MEMEQ(sVolume, sHost, expected);
}


// Values of boot-sector edits and their messages that depend on the
// fixture's geometry.
enum Derived {
	kValue,				// the value given
	kClustersPlusOne,
	kClustersPlusTwo,
	kTotalSectors,
	kTotalSectorsPlusOne,
	kClustersWithSmallFat,
};

struct BootSectorEdit {
	const char* what;
	uint8 media;			// 0: as mkfs.fat wrote it
	uint32 offset;
	uint32 size;			// 0: nothing changed
	Derived derived;
	uint32 value;
	bool mounts;
	// after "NT FAT Volume(%p): ", with up to two derived values
	const char* message;
	Derived first;
	Derived second;
};

const uint32 kSmallFat = 500;


uint32
derived_value(Derived derived, uint32 value, const Geometry& geometry)
{
	switch (derived) {
		case kValue:
			return value;
		case kClustersPlusOne:
			return geometry.totalClusters + 1;
		case kClustersPlusTwo:
			return geometry.totalClusters + 2;
		case kTotalSectors:
			return geometry.totalSectors;
		case kTotalSectorsPlusOne:
			return geometry.totalSectors + 1;
		case kClustersWithSmallFat:
			return (geometry.totalSectors - geometry.reservedSectors
				- geometry.fatCount * kSmallFat) / geometry.sectorsPerCluster;
	}
	return value;
}

}	// namespace


TEST(FatMount, ChecksTheBootSector)
{
	static const BootSectorEdit kEdits[] = {
		{ "nothing", 0, 0, 0, kValue, 0, true },
		{ "16-bit FAT size", 0, 22, 2, kValue, 1, false, "FAT12/16\n" },
		{ "no signature, media 0xf0", 0xf0, 510, 2, kValue, 0, true },
		{ "no signature, media 0xf8", 0xf8, 510, 2, kValue, 0, false,
			"bad signature 0 0, f8\n" },
		{ "half a signature, media 0xf8", 0xf8, 511, 1, kValue, 0, false,
			"bad signature 55 0, f8\n" },
		{ "sector size 256", 0, 11, 2, kValue, 256, false,
			"unknown sector size 100\n" },
		{ "sector size 4096", 0, 11, 2, kValue, 4096, false,
			"unknown sector size 1000\n" },
		{ "3 sectors per cluster", 0, 13, 1, kValue, 3, false,
			"unknown sectors per cluster 3\n" },
		{ "0 sectors per cluster", 0, 13, 1, kValue, 0, false,
			"unknown sectors per cluster 0\n" },
		{ "no FAT", 0, 16, 1, kValue, 0, false, "bad fat sectors 0\n" },
		{ "9 FATs", 0, 16, 1, kValue, 9, false, "bad fat sectors 9\n" },
		{ "media 0xf1", 0, 21, 1, kValue, 0xf1, false,
			"bad media descriptor f1\n" },
		{ "media 0xf0", 0, 21, 1, kValue, 0xf0, true },
		{ "media 0xff", 0, 21, 1, kValue, 0xff, true },
		{ "the last root cluster", 0, 44, 4, kClustersPlusOne, 0, true },
		{ "a root cluster beyond", 0, 44, 4, kClustersPlusTwo, 0, false,
			"out of bounds root dir cluster %u >= %u\n", kClustersPlusTwo,
			kClustersPlusTwo },
		{ "no FS-information sector", 0, 48, 2, kValue, 0, false,
			"out of bounds fs info sector 0 >= %u\n", kTotalSectors },
		{ "a partition too small", 0, 32, 4, kTotalSectorsPlusOne, 0, false,
			"out of bounds fs: %u sectors, 512 bps, 67108864 size\n",
			kTotalSectorsPlusOne },
		{ "a FAT too small for the clusters", 0, 36, 4, kValue, kSmallFat,
			false, "%u clusters do not fit a FAT of 500 sectors\n",
			kClustersWithSmallFat },
		{ "data beyond the volume", 0, 36, 4, kValue, 0x100000, false,
			"out of bounds data start 2097184 >= %u\n", kTotalSectors },
	};
	Geometry geometry;
	ASSERT_TRUE(read_geometry("tree.img", geometry));
	ASSERT_EQ(geometry.totalSectors, 131072);

	for (size_t i = 0; i < TEST_CASE_COUNT(kEdits); i++) {
		const BootSectorEdit& edit = kEdits[i];
		test_set_context("%s", edit.what);
		TestImage image("tree.img");
		ASSERT_TRUE(image.IsOpen());
		if (edit.media != 0)
			image.Disk().PatchU8(21, edit.media);
		uint32 value = derived_value(edit.derived, edit.value, geometry);
		if (edit.size > 0)
			image.Disk().Patch(edit.offset, &value, edit.size);

		LogSince log;
		float priority = gFATFileSystemModule.identify_file_system(
			image.Partition());
		EXPECT_EQ((int)(priority * 1000), edit.mounts ? 800 : 0);
		if (edit.message != NULL) {
			char message[200];
			int length = snprintf(message, sizeof(message),
				"NT FAT Volume(%p): ", image.Partition());
			snprintf(message + length, sizeof(message) - length, edit.message,
				derived_value(edit.first, 0, geometry),
				derived_value(edit.second, 0, geometry));
			EXPECT_TRUE(log.Has(message));
		}
	}
	test_clear_context();
}


TEST(FatMount, RefusesOtherFileSystemsAndBlockSizes)
{
	static const struct {
		const char* what;
		const char* image;
		uint32 blockSize;
		const char* oemName;
		bool mounts;
		const char* message;
	} kCases[] = {
		{ "FAT16 made by mkfs.fat", "fat16.img", 512, NULL, false,
			"FAT12/16\n" },
		{ "NTFS name", "tree.img", 512, "NTFS    ", false,
			"NTFS/HPFS, skipping\n" },
		{ "HPFS name", "tree.img", 512, "HPFS    ", false,
			"NTFS/HPFS, skipping\n" },
		{ "blocks of 4096 bytes", "tree.img", 4096, NULL, false,
			"unknown block size 1000\n" },
		{ "clusters smaller than blocks", "tree.img", 2048, NULL, false,
			"clusters of 512 bytes at sector" },
		{ "sectors and blocks of 2048 bytes", "sector2048.img", 2048, NULL,
			true, NULL },
		{ "sectors of 2048 bytes, blocks of 512", "sector2048.img", 512, NULL,
			true, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TestImage image(kCases[i].image, kCases[i].blockSize);
		ASSERT_TRUE(image.IsOpen());
		if (kCases[i].oemName != NULL)
			image.Disk().Patch(3, kCases[i].oemName, 8);
		LogSince log;
		EXPECT_EQ(image.Mount() != NULL, kCases[i].mounts);
		if (kCases[i].message != NULL) {
			EXPECT_TRUE(log.Has(format("NT FAT Volume(%p): %s",
				image.Partition(), kCases[i].message)));
		}
		if (kCases[i].mounts) {
			EXPECT_TRUE(same_as_host_file(image, "DATA.BIN",
				"sector2048.bin"));
		}
	}
	test_clear_context();
}


TEST(FatMount, GivesTheRootWithAReference)
{
	TestImage image("tree.img");
	Directory* root = NULL;
	ASSERT_EQ(gFATFileSystemModule.get_file_system(image.Partition(), &root),
		STATUS_OK);
	EXPECT_STREQ(gFATFileSystemModule.module_name, "file_systems/dosfs/v1");
	EXPECT_STREQ(gFATFileSystemModule.pretty_name, "FAT32 Filesystem");
	char name[32];
	EXPECT_EQ(root->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "UNKNOWN");
	EXPECT_EQ(root->Type(), S_IFDIR);
	EXPECT_EQ(root->Size(), 0);
	Geometry geometry;
	ASSERT_TRUE(read_geometry("tree.img", geometry));
	EXPECT_EQ(root->Inode(), (ino_t)(geometry.rootCluster << 16));

	TestImage fat16("fat16.img");
	EXPECT_EQ(gFATFileSystemModule.get_file_system(fat16.Partition(), &root),
		STATUS_ERROR);
}


TEST(FatNames, EncodesEachUnitOnItsOwn)
{
	static const struct {
		uint16 units[4];
		uint32 count;
		const char* utf8;
	} kCases[] = {
		{ { 'a', 'B', '.', '1' }, 4, "aB.1" },
		{ { 0x00e9 }, 1, "\xc3\xa9" },
		{ { 0x07ff, 0x0800 }, 2, "\xdf\xbf\xe0\xa0\x80" },
		{ { 0x4e2d }, 1, "\xe4\xb8\xad" },
		{ { 0xffff }, 1, "\xef\xbf\xbf" },
		// the halves of a surrogate pair stay apart
		{ { 0xd83d, 0xde00 }, 2, "\xed\xa0\xbd\xed\xb8\x80" },
		// a 0 unit ends the piece
		{ { 'x', 0, 'y' }, 3, "x" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		dir_cookie cookie;
		EXPECT_TRUE(cookie.AddNameChars(kCases[i].units, kCases[i].count));
		EXPECT_TRUE(cookie.ConvertNameToUTF8());
		EXPECT_STREQ(cookie.name, kCases[i].utf8);
	}
	test_clear_context();
}


TEST(FatNames, GathersPiecesFromTheEndAndBoundsTheName)
{
	dir_cookie cookie;
	const uint16 tail[] = { 'D', 'E', 'F' };
	const uint16 head[] = { 'A', 'B', 'C' };
	EXPECT_TRUE(cookie.AddNameChars(tail, 3));
	EXPECT_TRUE(cookie.AddNameChars(head, 3));
	EXPECT_TRUE(cookie.AddNameChars(head, 0));
	EXPECT_TRUE(cookie.ConvertNameToUTF8());
	EXPECT_STREQ(cookie.name, "ABCDEF");

	// 255 units fit, a 256th does not; 85 three-byte units make 255 bytes
	static uint16 sUnits[256];
	for (uint16& unit : sUnits)
		unit = 0x4e2d;
	cookie.ResetName();
	EXPECT_TRUE(cookie.AddNameChars(sUnits, 85));
	EXPECT_TRUE(cookie.ConvertNameToUTF8());
	EXPECT_EQ(strlen(cookie.name), 255);
	EXPECT_TRUE(cookie.AddNameChars(sUnits, 1));
	EXPECT_FALSE(cookie.ConvertNameToUTF8());
	EXPECT_TRUE(cookie.AddNameChars(sUnits, 255 - 86));
	EXPECT_FALSE(cookie.AddNameChars(sUnits, 1));
	cookie.ResetName();
	EXPECT_TRUE(cookie.AddNameChars(sUnits, 255));
	EXPECT_FALSE(cookie.AddNameChars(sUnits, 1));
}


TEST(FatNames, JoinsEightThreeNames)
{
	static const struct {
		const char* base;
		const char* extension;
		const char* name;
	} kCases[] = {
		{ "README  ", "TXT", "README.TXT" },
		{ "NOEXT   ", "   ", "NOEXT" },
		{ "A B     ", "T X", "A B.T X" },
		{ "ABCDEFGH", "I  ", "ABCDEFGH.I" },
		{ "lower   ", "txt", "lower.txt" },
		{ ".       ", "   ", "." },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		dir_cookie cookie;
		cookie.Set8_3Name(kCases[i].base, kCases[i].extension);
		EXPECT_STREQ(cookie.name, kCases[i].name);
	}
}


TEST(FatDirectory, ListsNamesAsStored)
{
	TestImage image("tree.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);

	static const char* const kNames[] = {
		"README.TXT", "README2.TXT", "Mixed Case Name.txt",
		"Caf\xc3\xa9 au lait.txt", "\xe4\xb8\xad\xe6\x96\x87.txt",
		"EMPTY.DAT", "DIR1", "Long Directory", "MANY", "FRAG.BIN",
		"PAD02.BIN",
	};
	for (const char* name : kNames) {
		dir_cookie cookie;
		EXPECT_TRUE(find_entry(root, name, cookie));
	}
	// the volume label, deleted entries and lower-case spellings of names
	// without a long name are not listed
	static const char* const kAbsent[] = {
		"KELVOFAT", "PAD01.BIN", "readme2.txt",
	};
	for (const char* name : kAbsent) {
		dir_cookie cookie;
		EXPECT_FALSE(find_entry(root, name, cookie));
	}

	// names of 255 bytes are listed, longer ones by their 8.3 name
	char longest[256];
	memset(longest, 'L', 251);
	strcpy(longest + 251, ".txt");
	char chinese[256];
	for (int32 i = 0; i < 85; i++)
		memcpy(chinese + 3 * i, "\xe4\xb8\xad", 3);
	chinese[255] = '\0';
	dir_cookie cookie;
	EXPECT_TRUE(find_entry(root, longest, cookie));
	dir_cookie other;
	EXPECT_TRUE(find_entry(root, chinese, other));
	dir_cookie all;
	int32 shortNames = 0;
	while (root->GetNextEntry(&all, FATFS::kAttributeVolumeLabel, 0)
			== STATUS_OK) {
		EXPECT_LE(strlen(all.name), 255);
		if (strncmp(all.name, "______~", 7) == 0)
			shortNames++;
	}
	EXPECT_EQ(shortNames, 1);

	Node* dir1 = image.Find("DIR1");
	ASSERT_TRUE(dir1 != NULL);
	dir_cookie dot;
	EXPECT_TRUE(find_entry((FATFS::Directory*)dir1, ".", dot));
	dir_cookie dotDot;
	EXPECT_TRUE(find_entry((FATFS::Directory*)dir1, "..", dotDot));
	dir1->Release();
}


// What lies beyond the end mark is not looked at, also when the caller
// asks again after the end.
TEST(FatDirectory, EndsAtTheEndMark)
{
	TestImage image("tree.img");
	Node* node = image.Find("DIR1/EMPTYDIR");
	ASSERT_TRUE(node != NULL);
	FATFS::Directory* directory = (FATFS::Directory*)node;
	dir_cookie cookie;
	int32 entries = 0;
	while (directory->GetNextEntry(&cookie, 0, 0) == STATUS_OK)
		entries++;
	EXPECT_EQ(entries, 2);

	FATFS::dir_entry ghost = {};
	memcpy(ghost.fBaseName, "GHOST   TXT", 11);
	image.Disk().Patch(cookie.entryOffset + 32, &ghost, 16);
	EXPECT_EQ(directory->GetNextEntry(&cookie, 0, 0), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(directory->GetNextEntry(&cookie, 0, 0), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(count_entries(directory), 2);
	node->Release();
}


TEST(FatDirectory, LooksUpNamesWhateverTheirCase)
{
	TestImage image("tree.img");
	ASSERT_TRUE(image.Root() != NULL);
	static const struct {
		const char* path;
		int32 type;
		const char* name;
	} kCases[] = {
		{ "readme.txt", S_IFREG, "readme.txt" },
		{ "ReadMe2.TXT", S_IFREG, "ReadMe2.TXT" },
		{ "MIXED CASE NAME.TXT", S_IFREG, "MIXED CASE N" },
		{ "dir1/sub2/deep3/DEEP FILE.TXT", S_IFREG, "DEEP FILE.TX" },
		{ "long directory", S_IFDIR, "long directo" },
		{ "DIR1/EMPTYDIR", S_IFDIR, "EMPTYDIR" },
		{ "kelvofat", 0, NULL },
		{ "PAD01.BIN", 0, NULL },
		// a long name is the only name lookups know
		{ "MIXEDC~1.TXT", 0, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].path);
		Node* node = image.Find(kCases[i].path);
		if (kCases[i].name == NULL) {
			EXPECT_TRUE(node == NULL);
			continue;
		}
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(node->Type(), kCases[i].type);
		char name[64];
		EXPECT_EQ(node->GetName(name, sizeof(name)), STATUS_OK);
		EXPECT_STREQ(name, kCases[i].name);
		node->Release();
	}
	test_clear_context();

	FATFS::Directory* root = image.Root();
	Node* self = root->LookupDontTraverse(".");
	EXPECT_TRUE(self == root);
	if (self != NULL)
		self->Release();
}


TEST(FatDirectory, SeesTenClustersOnly)
{
	// MANY holds ".", ".." and F000.TXT to F199.TXT in 512-byte clusters of
	// 16 entries: the first ten clusters end after F157.TXT
	TestImage image("tree.img");
	Node* many = image.Find("MANY");
	ASSERT_TRUE(many != NULL);
	EXPECT_EQ(count_entries((Directory*)many), 160);
	Node* last = image.Find("MANY/F157.TXT");
	EXPECT_TRUE(last != NULL);
	if (last != NULL)
		last->Release();
	EXPECT_TRUE(image.Find("MANY/F158.TXT") == NULL);
	EXPECT_TRUE(image.Find("MANY/F199.TXT") == NULL);
	many->Release();

	Node* empty = image.Find("DIR1/EMPTYDIR");
	ASSERT_TRUE(empty != NULL);
	EXPECT_FALSE(((Directory*)empty)->IsEmpty());
	empty->Release();
	TestImage blank("blank.img");
	ASSERT_TRUE(blank.Root() != NULL);
	EXPECT_TRUE(blank.Root()->IsEmpty());
}


TEST(FatRead, GivesTheBytesMtoolsWrote)
{
	TestImage image("tree.img");
	static const char* const kFiles[] = {
		"README.TXT", "Mixed Case Name.txt", "EMPTY.DAT", "CLUSTER.BIN",
		"FRAG.BIN", "DIR1/SUB2/DEEP3/deep file.txt",
		"Long Directory/inner file.bin",
	};
	for (const char* path : kFiles) {
		test_set_context("%s", path);
		EXPECT_TRUE(same_as_host_file(image, path, format("tree/%s", path)));
	}
	test_clear_context();
	EXPECT_TRUE(same_as_host_file(image,
		"\xe4\xb8\xad\xe6\x96\x87.txt", "tree/\xe4\xb8\xad\xe6\x96\x87.txt"));

	TestImage last("last.img");
	EXPECT_TRUE(same_as_host_file(last, "LAST.BIN", "last.bin"));
}


TEST(FatRead, ReadsAnyStretchAndNothingBeyond)
{
	TestImage image("tree.img");
	ssize_t size = read_host_file("tree/FRAG.BIN", sExpected,
		sizeof(sExpected));
	Node* file = image.Find("FRAG.BIN");
	ASSERT_TRUE(file != NULL);
	ASSERT_EQ(file->Size(), size);

	static const struct {
		off_t pos;
		size_t length;
	} kReads[] = {
		{ 0, 1 }, { 1, 510 }, { 511, 2 }, { 500, 1100 }, { 512, 512 },
		{ 1000, 5000 }, { 0, 15483 }, { 15482, 1 }, { 15000, 1000 },
		{ 7, 15483 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kReads); i++) {
		test_set_context("pos %lld length %zu", (long long)kReads[i].pos,
			kReads[i].length);
		memset(sRead, 0xcc, kReads[i].length + 1);
		ssize_t read = file->ReadAt(NULL, kReads[i].pos, sRead,
			kReads[i].length);
		ssize_t expected = min_c((ssize_t)kReads[i].length,
			size - (ssize_t)kReads[i].pos);
		EXPECT_EQ(read, expected);
		EXPECT_MEMEQ(sRead, sExpected + kReads[i].pos, expected);
		EXPECT_EQ(sRead[expected], 0xcc);
	}
	test_clear_context();

	EXPECT_EQ(file->ReadAt(NULL, size, sRead, 10), 0);
	EXPECT_EQ(file->ReadAt(NULL, size + 100, sRead, 10), 0);
	EXPECT_EQ(file->ReadAt(NULL, -1, sRead, 10), STATUS_INVALID_ARGUMENT);
	file->Release();
}


TEST(FatRead, MapsFragmentedFiles)
{
	TestImage image("tree.img");
	ssize_t size = read_host_file("tree/FRAG.BIN", sExpected,
		sizeof(sExpected));
	Node* file = image.Find("FRAG.BIN");
	ASSERT_TRUE(file != NULL);

	file_map_run runs[64];
	int32 count = 64;
	ASSERT_EQ(file->GetFileMap(runs, &count), STATUS_OK);
	EXPECT_GT(count, 10);
	off_t covered = 0;
	for (int32 i = 0; i < count; i++) {
		test_set_context("run %d", (int)i);
		EXPECT_EQ(runs[i].offset, covered);
		EXPECT_EQ(runs[i].length % 512, 0);
		size_t length = min_c((off_t)runs[i].length, size - covered);
		EXPECT_TRUE(read_bytes("tree.img", runs[i].block * 512, sRead,
			length));
		EXPECT_MEMEQ(sRead, sExpected + covered, length);
		if (i > 0) {
			EXPECT_NE(runs[i].block,
				runs[i - 1].block + runs[i - 1].length / 512);
		}
		covered += runs[i].length;
	}
	test_clear_context();
	EXPECT_EQ(covered, ROUNDUP(size, 512));

	int32 tooFew = count - 1;
	EXPECT_EQ(file->GetFileMap(runs, &tooFew), STATUS_ERROR);
	int32 exact = count;
	EXPECT_EQ(file->GetFileMap(runs, &exact), STATUS_OK);
	EXPECT_EQ(exact, count);
	file->Release();

	Node* empty = image.Find("EMPTY.DAT");
	ASSERT_TRUE(empty != NULL);
	count = 64;
	EXPECT_EQ(empty->GetFileMap(runs, &count), STATUS_OK);
	EXPECT_EQ(count, 0);
	empty->Release();

	// LAST.BIN holds the last two clusters
	Geometry geometry;
	ASSERT_TRUE(read_geometry("last.img", geometry));
	TestImage last("last.img");
	Node* lastFile = last.Find("LAST.BIN");
	ASSERT_TRUE(lastFile != NULL);
	count = 4;
	EXPECT_EQ(lastFile->GetFileMap(runs, &count), STATUS_OK);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(runs[0].block * 512,
		geometry.ClusterOffset(geometry.totalClusters));
	EXPECT_EQ(runs[0].length, 1024);
	lastFile->Release();
}


TEST(FatCreate, TakesEightThreeNamesOnly)
{
	ASSERT_TRUE(fresh_copy("tree.img", "write-names.img"));
	TestImage image("write-names.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);

	static const struct {
		const char* name;
		status_code status;
		const char* entryName;	// the 11 bytes of the entry
	} kCases[] = {
		{ "SYSLOG00.TXT", STATUS_OK, "SYSLOG00TXT" },
		{ "NOEXT.", STATUS_OK, "NOEXT      " },
		{ "NODOT", STATUS_OK, "NODOT      " },
		{ "SP  .TX  ", STATUS_OK, "SP      TX " },
		{ "IN SIDE.A B", STATUS_OK, "IN SIDE A B" },
		{ "!#$%&'()", STATUS_OK, "!#$%&'()   " },
		{ "-@^_`{}~.~", STATUS_OK, "-@^_`{}~~  " },
		{ "\x80\xff.\x90", STATUS_OK, "\x80\xff      \x90  " },
		{ "ABCDEFGH.TXT", STATUS_OK, "ABCDEFGHTXT" },
		{ "lower.txt", STATUS_UNSUPPORTED, NULL },
		{ "LOWEr", STATUS_UNSUPPORTED, NULL },
		{ ".TXT", STATUS_UNSUPPORTED, NULL },
		{ "", STATUS_UNSUPPORTED, NULL },
		{ "   .TXT", STATUS_UNSUPPORTED, NULL },
		{ "ABCDEFGHI.TXT", STATUS_UNSUPPORTED, NULL },
		{ "A.TEXT", STATUS_UNSUPPORTED, NULL },
		{ "A.B.C", STATUS_UNSUPPORTED, NULL },
		{ "A/B", STATUS_UNSUPPORTED, NULL },
		{ "A+B", STATUS_UNSUPPORTED, NULL },
		{ "A*B.TXT", STATUS_UNSUPPORTED, NULL },
		{ " LEAD.TXT", STATUS_UNSUPPORTED, NULL },
		{ "\xe5X.TXT", STATUS_UNSUPPORTED, NULL },
		{ "README.TXT", STATUS_ALREADY_EXISTS, NULL },
		{ "README2.TXT", STATUS_ALREADY_EXISTS, NULL },
		{ "MIXED.TXT", STATUS_ALREADY_EXISTS, NULL },
		{ "MIXEDC~1.TXT", STATUS_ALREADY_EXISTS, NULL },
		{ "DIR1", STATUS_ALREADY_EXISTS, NULL },
		{ "SYSLOG00.TXT", STATUS_ALREADY_EXISTS, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].name);
		Node* node = NULL;
		int32 writes = image.Disk().Writes();
		EXPECT_EQ(root->CreateFile(kCases[i].name, 0644, &node),
			kCases[i].status);
		if (kCases[i].status != STATUS_OK) {
			EXPECT_EQ(image.Disk().Writes(), writes);
			continue;
		}
		ASSERT_TRUE(node != NULL);
		EXPECT_EQ(node->Size(), 0);
		EXPECT_EQ(node->Type(), S_IFREG);
		node->Release();

		// the entry as it lies on the disk
		dir_cookie cookie;
		bool found = false;
		while (!found && root->GetNextEntry(&cookie, 0, 0) == STATUS_OK) {
			found = memcmp(cookie.entry.fBaseName, kCases[i].entryName, 11)
				== 0;
		}
		ASSERT_TRUE(found);
		FATFS::dir_entry entry;
		ASSERT_TRUE(read_bytes("write-names.img", cookie.entryOffset, &entry,
			sizeof(entry)));
		EXPECT_MEMEQ(&entry, &cookie.entry, sizeof(entry));
		EXPECT_EQ(entry.fAttributes, 0);
		EXPECT_EQ(entry.fReserved, 0);
		EXPECT_EQ(entry.fCreationHundredths, 199);
		EXPECT_EQ(entry.fCreationTime, 0xbf7d);
		EXPECT_EQ(entry.fModificationTime, 0xbf7d);
		EXPECT_EQ(entry.fCreationDate, 0xff9f);
		EXPECT_EQ(entry.fAccessDate, 0xff9f);
		EXPECT_EQ(entry.fModificationDate, 0xff9f);
		EXPECT_EQ(entry.Cluster(32), 0);
		EXPECT_EQ(entry.Size(), 0);
	}
	test_clear_context();

	// a fresh lookup finds what was made, in any letter case
	Node* node = image.Find("syslog00.txt");
	EXPECT_TRUE(node != NULL);
	if (node != NULL)
		node->Release();
	Node* created = NULL;
	EXPECT_EQ(root->CreateFile("NAMEDLONG.X   ", 0, &created),
		STATUS_UNSUPPORTED);
	EXPECT_EQ(root->CreateFile("TRAILING.X      ", 0, &created), STATUS_OK);
	char name[32];
	created->GetName(name, sizeof(name));
	EXPECT_STREQ(name, "TRAILING.X  ");
	created->Release();
}


TEST(FatWrite, OneByteMarksEveryFatCopyAndTheFSInformation)
{
	static const struct {
		const char* fixture;
		const char* copy;
		bool unknownFreeCount;
	} kCases[] = {
		{ "tree.img", "write-one-byte.img", false },
		{ "tree.img", "write-unknown-count.img", true },
		{ "fats1.img", "write-one-fat.img", false },
		// fsck.fat takes at most two FATs: this one is checked here only
		{ "fats3.img", "three-fats.img", false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const char* copy = kCases[i].copy;
		test_set_context("%s", copy);
		ASSERT_TRUE(fresh_copy(kCases[i].fixture, copy));
		Geometry geometry;
		ASSERT_TRUE(read_geometry(copy, geometry));
		if (kCases[i].unknownFreeCount) {
			uint32 unknown = 0xffffffff;
			ASSERT_TRUE(write_bytes(copy, geometry.FreeCountOffset(),
				&unknown, 4));
		}
		uint32 freeCount = read_u32(copy, geometry.FreeCountOffset());
		uint32 cluster = first_free_cluster(copy, geometry);
		ASSERT_NE(cluster, 0);

		TestImage image(copy);
		FATFS::Directory* root = image.Root();
		ASSERT_TRUE(root != NULL);
		Node* file;
		ASSERT_EQ(root->CreateFile("ONE.TXT", 0, &file), STATUS_OK);
		EXPECT_EQ(file->WriteAt(NULL, 0, "K", 1), 1);
		EXPECT_EQ(file->Size(), 1);
		file->Release();

		for (uint32 fat = 0; fat < geometry.fatCount; fat++) {
			EXPECT_EQ(read_u32(copy, geometry.FatEntry(fat, cluster)),
				0x0ffffff8);
			EXPECT_EQ(read_u32(copy, geometry.FatEntry(fat, cluster + 1)), 0);
		}
		EXPECT_EQ(read_u32(copy, geometry.FreeCountOffset()),
			kCases[i].unknownFreeCount ? 0xffffffff : freeCount - 1);
		EXPECT_EQ(read_u32(copy, geometry.NextFreeOffset()), cluster);
		uint8 byte;
		EXPECT_TRUE(read_bytes(copy, geometry.ClusterOffset(cluster), &byte,
			1));
		EXPECT_EQ(byte, 'K');
		dir_cookie cookie;
		ASSERT_TRUE(find_entry(root, "ONE.TXT", cookie));
		EXPECT_EQ(cookie.entry.Cluster(32), cluster);
		EXPECT_EQ(cookie.entry.Size(), 1);
	}
	test_clear_context();
}


// A boot sector may name any sector as the FS-information sector; one
// outside the reserved sectors lies in a FAT or among the data and is not
// written.
TEST(FatWrite, WritesNoFSInformationOutsideTheReservedSectors)
{
	ASSERT_TRUE(fresh_copy("tree.img", "fsinfo-outside.img"));
	Geometry geometry;
	ASSERT_TRUE(read_geometry("fsinfo-outside.img", geometry));
	uint16 dataSector = geometry.dataStart + 1;
	uint8 before[512];
	ASSERT_TRUE(read_bytes("fsinfo-outside.img", dataSector * 512, before,
		512));
	uint32 freeCount = read_u32("fsinfo-outside.img",
		geometry.FreeCountOffset());

	TestImage image("fsinfo-outside.img");
	image.Disk().PatchU16(48, dataSector);
	ASSERT_TRUE(image.Root() != NULL);
	Node* file;
	ASSERT_EQ(image.Root()->CreateFile("ONE.TXT", 0, &file), STATUS_OK);
	EXPECT_EQ(file->WriteAt(NULL, 0, "K", 1), 1);
	file->Release();

	uint8 after[512];
	ASSERT_TRUE(read_bytes("fsinfo-outside.img", dataSector * 512, after,
		512));
	EXPECT_MEMEQ(after, before, 512);
	EXPECT_EQ(read_u32("fsinfo-outside.img", geometry.FreeCountOffset()),
		freeCount);
}


TEST(FatWrite, GrowsFilesClusterByCluster)
{
	ASSERT_TRUE(fresh_copy("tree.img", "write-grow.img"));
	TestImage image("write-grow.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);
	for (size_t i = 0; i < 6000; i++)
		sExpected[i] = (uint8)(i * 7 + i / 256);

	// pieces across block and cluster ends, then a write beyond the end
	Node* file;
	ASSERT_EQ(root->CreateFile("GROWN.BIN", 0, &file), STATUS_OK);
	static const struct {
		off_t pos;
		size_t length;
	} kWrites[] = {
		{ 0, 100 }, { 100, 412 }, { 512, 513 }, { 1025, 1999 }, { 3024, 1 },
		{ 10, 20 }, { 3025, 1000 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kWrites); i++) {
		EXPECT_EQ(file->WriteAt(NULL, kWrites[i].pos,
			sExpected + kWrites[i].pos, kWrites[i].length),
			(ssize_t)kWrites[i].length);
	}
	EXPECT_EQ(file->Size(), 4025);
	file->Release();

	Node* gapped;
	ASSERT_EQ(root->CreateFile("GAPPED.BIN", 0, &gapped), STATUS_OK);
	EXPECT_EQ(gapped->WriteAt(NULL, 5000, sExpected + 5000, 1000), 1000);
	EXPECT_EQ(gapped->Size(), 6000);
	// an entry records sizes below 4 GiB
	int32 writes = image.Disk().Writes();
	EXPECT_EQ(gapped->WriteAt(NULL, 0xffffffff, "x", 1), STATUS_FILE_TOO_LARGE);
	EXPECT_EQ(image.Disk().Writes(), writes);
	gapped->Release();

	TestImage again("write-grow.img");
	EXPECT_EQ(read_volume_file(again, "GROWN.BIN", sRead, sizeof(sRead)),
		4025);
	EXPECT_MEMEQ(sRead, sExpected, 4025);
	EXPECT_EQ(read_volume_file(again, "GAPPED.BIN", sRead, sizeof(sRead)),
		6000);
	EXPECT_MEMEQ(sRead + 5000, sExpected + 5000, 1000);
	Node* grown = again.Find("GROWN.BIN");
	ASSERT_TRUE(grown != NULL);
	file_map_run runs[16];
	int32 count = 16;
	EXPECT_EQ(grown->GetFileMap(runs, &count), STATUS_OK);
	off_t length = 0;
	for (int32 i = 0; i < count; i++)
		length += runs[i].length;
	EXPECT_EQ(length, 4096);
	grown->Release();
}


TEST(FatWrite, FillsTheLastTwoClustersAndNoMore)
{
	ASSERT_TRUE(fresh_copy("nearly-full.img", "write-full.img"));
	Geometry geometry;
	ASSERT_TRUE(read_geometry("write-full.img", geometry));
	TestImage image("write-full.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);
	for (size_t i = 0; i < 1536; i++)
		sExpected[i] = (uint8)(i * 13);

	Node* file;
	ASSERT_EQ(root->CreateFile("NEW.BIN", 0, &file), STATUS_OK);
	EXPECT_EQ(file->WriteAt(NULL, 0, sExpected, 1536), 1024);
	EXPECT_EQ(file->WriteAt(NULL, 1024, sExpected + 1024, 512),
		STATUS_NO_SPACE);
	EXPECT_EQ(file->Size(), 1024);
	file_map_run runs[4];
	int32 count = 4;
	EXPECT_EQ(file->GetFileMap(runs, &count), STATUS_OK);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(runs[0].block * 512,
		geometry.ClusterOffset(geometry.totalClusters));
	file->Release();
	EXPECT_EQ(read_u32("write-full.img", geometry.FreeCountOffset()), 0);
	EXPECT_EQ(read_u32("write-full.img",
		geometry.FatEntry(1, geometry.totalClusters + 1)), 0x0ffffff8);

	// an empty file on a full volume stays empty
	Node* other;
	ASSERT_EQ(root->CreateFile("OTHER.BIN", 0, &other), STATUS_OK);
	EXPECT_EQ(other->WriteAt(NULL, 0, sExpected, 10), STATUS_NO_SPACE);
	EXPECT_EQ(other->Size(), 0);
	other->Release();

	TestImage again("write-full.img");
	EXPECT_EQ(read_volume_file(again, "NEW.BIN", sRead, sizeof(sRead)), 1024);
	EXPECT_MEMEQ(sRead, sExpected, 1024);
	EXPECT_EQ(read_volume_file(again, "OTHER.BIN", sRead, sizeof(sRead)), 0);
}


TEST(FatWrite, AnEntryThatFillsItsClusterGetsNoEndMark)
{
	ASSERT_TRUE(fresh_copy("exact.img", "write-exact.img"));
	TestImage image("write-exact.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);
	Node* exact = image.Find("EXACT");
	ASSERT_TRUE(exact != NULL);
	Directory* directory = (Directory*)exact;

	// the entry and its end mark, one block each
	Node* file;
	int32 writes = image.Disk().Writes();
	ASSERT_EQ(root->CreateFile("ROOT.TXT", 0, &file), STATUS_OK);
	file->Release();
	EXPECT_EQ(image.Disk().Writes() - writes, 2);

	writes = image.Disk().Writes();
	ASSERT_EQ(directory->CreateFile("E14.TXT", 0, &file), STATUS_OK);
	file->Release();
	EXPECT_EQ(image.Disk().Writes() - writes, 1);
	EXPECT_EQ(count_entries(directory), 16);

	// the directory has no room left and is not grown, whether its size is
	// known or counted anew
	writes = image.Disk().Writes();
	EXPECT_EQ(directory->CreateFile("E15.TXT", 0, &file), STATUS_NO_SPACE);
	EXPECT_EQ(image.Disk().Writes(), writes);
	exact->Release();

	TestImage again("write-exact.img");
	Node* found = again.Find("EXACT/E14.TXT");
	EXPECT_TRUE(found != NULL);
	if (found != NULL)
		found->Release();
	Node* full = again.Find("EXACT");
	ASSERT_TRUE(full != NULL);
	EXPECT_EQ(((Directory*)full)->CreateFile("E15.TXT", 0, &file),
		STATUS_NO_SPACE);
	full->Release();
	EXPECT_EQ(again.Disk().Writes(), 0);
	EXPECT_TRUE(again.Find("EXACT/E15.TXT") == NULL);
}


TEST(FatWrite, UpdatesOfTheFatFailCleanly)
{
	ASSERT_TRUE(fresh_copy("tree.img", "write-unreadable-fat.img"));
	Geometry geometry;
	ASSERT_TRUE(read_geometry("write-unreadable-fat.img", geometry));
	uint32 cluster = first_free_cluster("write-unreadable-fat.img", geometry);
	uint32 freeCount = read_u32("write-unreadable-fat.img",
		geometry.FreeCountOffset());

	TestImage image("write-unreadable-fat.img");
	FATFS::Volume* volume = image.Mount();
	ASSERT_TRUE(volume != NULL);
	// no cluster beyond the volume's is ever written
	EXPECT_NE(volume->EndChainAt(0), STATUS_OK);
	EXPECT_NE(volume->EndChainAt(1), STATUS_OK);
	EXPECT_NE(volume->FreeCluster(geometry.totalClusters + 2), STATUS_OK);
	EXPECT_EQ(image.Disk().Writes(), 0);

	// the second copy of the free cluster's FAT block cannot be read: the
	// mark in the first copy is taken back
	image.Disk().FailReads(geometry.FatEntry(1, cluster) & ~(off_t)511, 512);
	Node* file;
	ASSERT_EQ(image.Root()->CreateFile("UNREAD.BIN", 0, &file), STATUS_OK);
	EXPECT_LT(file->WriteAt(NULL, 0, "data", 4), 0);
	EXPECT_EQ(file->Size(), 0);
	file->Release();
	EXPECT_EQ(read_u32("write-unreadable-fat.img",
		geometry.FatEntry(0, cluster)), 0);
	EXPECT_EQ(read_u32("write-unreadable-fat.img",
		geometry.FreeCountOffset()), freeCount);
}


namespace {

const size_t kInjectedSize = 3 * 512 + 100;
const size_t kAppendedSize = 700;

struct InjectionResult {
	bool created;
	ssize_t first;
	ssize_t second;
	int32 writes;
	int32 failedWrites;
};


// Creates INJECT.BIN and writes to it twice; the disk fails the numbered
// write (0: none), and every one after it with andAfter.
InjectionResult
run_injected_writes(const char* copy, int32 failingWrite, bool andAfter)
{
	InjectionResult result = { false, 0, 0, 0, 0 };
	TestImage image(copy);
	FATFS::Directory* root = image.Root();
	if (root == NULL)
		return result;
	image.Disk().FailWrite(failingWrite, andAfter);
	Node* file;
	result.created = root->CreateFile("INJECT.BIN", 0, &file) == STATUS_OK;
	if (result.created) {
		result.first = file->WriteAt(NULL, 0, sExpected, kInjectedSize);
		off_t end = result.first > 0 ? result.first : 0;
		result.second = file->WriteAt(NULL, end, sExpected + end,
			kAppendedSize);
		file->Release();
	}
	result.writes = image.Disk().Writes();
	result.failedWrites = image.Disk().FailedWrites();
	return result;
}


// The clusters FAT copy 0 marks as used; -1 when the copies differ or the
// FS-information sector counts other free clusters.
int32
used_clusters(const char* image)
{
	static uint8 sFats[2][kMaxFileSize];
	Geometry geometry;
	size_t fatSize;
	if (!read_geometry(image, geometry)
		|| (fatSize = geometry.sectorsPerFat * geometry.bytesPerSector)
			> kMaxFileSize
		|| !read_bytes(image, geometry.FatEntry(0, 0), sFats[0], fatSize)
		|| !read_bytes(image, geometry.FatEntry(1, 0), sFats[1], fatSize)
		|| memcmp(sFats[0], sFats[1], fatSize) != 0) {
		return -1;
	}
	int32 used = 0;
	for (uint32 cluster = 2; cluster <= geometry.totalClusters + 1; cluster++) {
		uint32 entry;
		memcpy(&entry, sFats[0] + 4 * cluster, 4);
		if (entry != 0)
			used++;
	}
	uint32 freeCount = read_u32(image, geometry.FreeCountOffset());
	return freeCount == geometry.totalClusters - used ? used : -1;
}


// What the volume says of INJECT.BIN after the run: with only one write
// failing, exactly what the calls reported as written, in as many clusters
// as that takes, with FAT copies that agree and a true free count; with
// every later write failing too, nothing that was not written, and the
// other files untouched.
void
check_injected_file(const char* copy, const InjectionResult& result,
	bool andAfter, int32 usedBefore)
{
	TestImage image(copy);
	Node* file = image.Find("INJECT.BIN");
	ssize_t reported = max_c(result.first, (ssize_t)0)
		+ max_c(result.second, (ssize_t)0);
	if (!andAfter)
		EXPECT_EQ(used_clusters(copy), usedBefore + (reported + 511) / 512);
	if (!result.created) {
		EXPECT_TRUE(file == NULL);
		if (file != NULL)
			file->Release();
		return;
	}
	if (!andAfter)
		ASSERT_TRUE(file != NULL);
	if (file != NULL) {
		ssize_t read = file->ReadAt(NULL, 0, sRead, sizeof(sRead));
		if (andAfter)
			EXPECT_LE(read, reported);
		else
			EXPECT_EQ(read, reported);
		EXPECT_MEMEQ(sRead, sExpected, max_c(read, (ssize_t)0));
		file->Release();
	}
	EXPECT_TRUE(same_as_host_file(image, "FRAG.BIN", "tree/FRAG.BIN"));
	EXPECT_TRUE(same_as_host_file(image, "CLUSTER.BIN", "tree/CLUSTER.BIN"));
}

}	// namespace


// Every write of the run fails in turn: once alone, once with all that
// follow it. The images stay for fsck.fat.
TEST(WriteFailure, LeavesTheVolumeConsistent)
{
	for (size_t i = 0; i < kInjectedSize + kAppendedSize; i++)
		sExpected[i] = (uint8)(i ^ (i >> 8) ^ 0x5a);
	int32 usedBefore = used_clusters("tree.img");
	ASSERT_GT(usedBefore, 0);
	ASSERT_TRUE(fresh_copy("tree.img", "inject-none.img"));
	InjectionResult clean = run_injected_writes("inject-none.img", 0, false);
	ASSERT_TRUE(clean.created);
	EXPECT_EQ(clean.first, (ssize_t)kInjectedSize);
	EXPECT_EQ(clean.second, (ssize_t)kAppendedSize);
	ASSERT_GT(clean.writes, 10);

	for (int32 mode = 0; mode < 2; mode++) {
		bool andAfter = mode == 1;
		for (int32 failing = 1; failing <= clean.writes; failing++) {
			test_set_context("write %d fails%s", (int)failing,
				andAfter ? ", and all after it" : "");
			const char* copy = format("inject-%s-%02d.img",
				andAfter ? "after" : "only", (int)failing);
			ASSERT_TRUE(fresh_copy("tree.img", copy));
			InjectionResult result = run_injected_writes(copy, failing,
				andAfter);
			EXPECT_GE(result.failedWrites, 1);
			EXPECT_FALSE(result.created
				&& result.first == (ssize_t)kInjectedSize
				&& result.second == (ssize_t)kAppendedSize && !andAfter
				&& result.writes == clean.writes);
			check_injected_file(copy, result, andAfter, usedBefore);
		}
	}
	test_clear_context();
}
