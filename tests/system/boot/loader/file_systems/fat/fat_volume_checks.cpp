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

#include <boot/block_cache.h>

#include "file_systems/fat/dir_cookie.h"
#include "file_systems/fat/file.h"
#include "file_systems/fat/time_stamp.h"

#include "fat_test_image.h"
#include "heap_setup.h"
#include "test.h"

using FATFS::dir_cookie;

namespace {

const size_t kMaxFileSize = 1024 * 1024;
// Shared by the tests, each of which fills what it compares. The write-failure helpers take their
// data from sExpected, so it has to stay unchanged over the whole run of injected failures.
uint8 sExpected[kMaxFileSize];
uint8 sRead[kMaxFileSize];


// Copies a fixture to the named image that a test writes to.
bool
fresh_copy(const char* fixture, const char* copy)
{
	// The copy is made before the test's first TestImage, whose constructor would otherwise be the
	// one to set up the heap.
	ensure_heap();
	return copy_image(fixture, copy);
}


const char*
format(const char* format, ...) __attribute__((format(printf, 1, 2)));

const char*
format(const char* text, ...)
{
	// Four buffers are used in turn, so a result stays valid over the next three calls. Two
	// results may stand in one expression, but a text needed for longer has to be copied. Texts
	// beyond 255 bytes are cut.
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
	// Goes on from where the cookie stands, so a fresh one searches the whole directory. On
	// success the cookie stays at the entry, and callers read its raw entry and entryOffset from
	// it. Names are compared exactly, unlike in lookups, which ignore case.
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
	// Counts "." and ".." too. The end of the directory and a failure both end the loop, so a
	// directory that breaks off shows as a count that is too small. -1 means it could not be
	// opened.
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
	// Buffers of its own, so that a test can call this between filling sExpected and using it
	// again.
	static uint8 sHost[kMaxFileSize];
	static uint8 sVolume[kMaxFileSize];
	ssize_t expected = read_host_file(hostPath, sHost, sizeof(sHost));
	ssize_t read = read_volume_file(image, path, sVolume, sizeof(sVolume));
	EXPECT_GE(expected, 0);
	EXPECT_EQ(read, expected);
	// The lengths are checked first, so that a negative result is never taken for the length of
	// the comparison.
	return expected >= 0 && read == expected
		&& EXPECT_MEMEQ(sVolume, sHost, expected);
}


// Values of boot-sector edits and their messages that depend on the
// fixture's geometry.
enum Derived {
	kValue,				// the value given
	// Clusters are numbered from 2: the count plus one is the last valid number, the count plus
	// two the first invalid one.
	kClustersPlusOne,
	kClustersPlusTwo,
	kTotalSectors,
	kTotalSectorsPlusOne,
	// How many clusters the volume would have if its FATs had kSmallFat sectors.
	kClustersWithSmallFat,
};

// One edit of the boot sector and what should come of it. The low size bytes of the value replace
// the bytes at offset in what the disk reads. value counts only with kValue; the other choices are
// worked out from the fixture by derived_value(). A null message means the log is not looked at.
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

// 500 sectors of 512 bytes hold 64000 entries. On tree.img, with 131072 sectors, 32 of them
// reserved, two FATs and one sector per cluster, such FATs would leave 131072 - 32 - 1000 = 130040
// clusters, about twice as many as there are entries.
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
			// The same sum as in read_geometry(), with kSmallFat in place of the FAT size of the
			// fixture, because the volume computes its clusters from the edited sector.
			return (geometry.totalSectors - geometry.reservedSectors
				- geometry.fatCount * kSmallFat) / geometry.sectorsPerCluster;
	}
	return value;
}

}	// namespace


// Patches each edit over the boot sector of a new TestImage and asks the module to identify it.
// The edits live in the reads alone, so tree.img stays unchanged and the cases do not influence
// one another.
TEST(FatMount, ChecksTheBootSector)
{
	// The messages give sector sizes, media bytes and signatures in hexadecimal: 256 shows as 100
	// and 4096 as 1000. The half signature clears byte 511 and keeps 55 in byte 510. A missing
	// signature is accepted with media 0xf0 and refused with 0xf8, which is why rows can set the
	// media byte as well.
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
	// Two messages in the table hold fixed numbers that follow from the fixture: 131072 sectors of
	// 512 bytes are 67108864 bytes, and 32 reserved sectors plus two FATs of 0x100000 sectors put
	// the data at 2097184. A fixture of another size has to stop the test here.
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
		// Compared in whole thousandths to avoid comparing floats: 800 is the priority 0.8 of a
		// volume that is recognized, 0 a refusal.
		EXPECT_EQ((int)(priority * 1000), edit.mounts ? 800 : 0);
		if (edit.message != NULL) {
			char message[200];
			int length = snprintf(message, sizeof(message),
				"NT FAT Volume(%p): ", image.Partition());
			// Messages take no, one or two numbers. printf ignores arguments beyond those the text
			// asks for, and rows that name no derived value get kValue, which gives the 0 passed
			// here.
			snprintf(message + length, sizeof(message) - length, edit.message,
				derived_value(edit.first, 0, geometry),
				derived_value(edit.second, 0, geometry));
			EXPECT_TRUE(log.Has(message));
		}
	}
	test_clear_context();
}


// Refusals that do not depend on the FAT fields alone: another FAT type, the OEM names of other
// systems, and block sizes the partition is given. The last two rows show that sectors larger than
// a block are fine.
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
		// The eight-byte OEM name starts at byte 3 of the boot sector, so the names in the table
		// are padded with spaces to eight.
		if (kCases[i].oemName != NULL)
			image.Disk().Patch(3, kCases[i].oemName, 8);
		LogSince log;
		EXPECT_EQ(image.Mount() != NULL, kCases[i].mounts);
		if (kCases[i].message != NULL) {
			// The partition's address ties the message to this image. The text is searched for, so
			// a row may give just its beginning.
			EXPECT_TRUE(log.Has(format("NT FAT Volume(%p): %s",
				image.Partition(), kCases[i].message)));
		}
		// Mounting alone could succeed with wrong offsets, so a file is read as well. The rows
		// that mount all use sector2048.img, hence the fixed name of the host file.
		if (kCases[i].mounts) {
			EXPECT_TRUE(same_as_host_file(image, "DATA.BIN",
				"sector2048.bin"));
		}
	}
	test_clear_context();
}


// Uses the module's own entry points in place of TestImage::Mount(), so the image's fVolume stays
// null here.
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


// The pair d83d de00 stands for 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which takes the four
// bytes f0 9f 98 80. 0x07ff is the last value of two bytes and 0x0800 the first of three.
TEST(FatNames, EncodesUnitsAndSurrogatePairs)
{
	static const struct {
		uint16 units[4];
		uint32 count;
		const char* utf8;		// null: no UTF-16 text
	} kCases[] = {
		{ { 'a', 'B', '.', '1' }, 4, "aB.1" },
		{ { 0x00e9 }, 1, "\xc3\xa9" },
		{ { 0x07ff, 0x0800 }, 2, "\xdf\xbf\xe0\xa0\x80" },
		{ { 0x4e2d }, 1, "\xe4\xb8\xad" },
		{ { 0xffff }, 1, "\xef\xbf\xbf" },
		// a surrogate pair is one character of four bytes
		{ { 'a', 0xd83d, 0xde00, 'b' }, 4, "a\xf0\x9f\x98\x80" "b" },
		{ { 0xd83d }, 1, NULL },
		{ { 0xde00, 'a' }, 2, NULL },
		{ { 0xd83d, 'a' }, 2, NULL },
		// a 0 unit ends the piece
		{ { 'x', 0, 'y' }, 3, "x" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		dir_cookie cookie;
		// Broken surrogates are accepted while the pieces are gathered; they are noticed when the
		// whole name is converted, since a pair may be split between two pieces.
		EXPECT_TRUE(cookie.AddNameChars(kCases[i].units, kCases[i].count));
		EXPECT_EQ(cookie.ConvertNameToUTF8(), kCases[i].utf8 != NULL);
		if (kCases[i].utf8 != NULL)
			EXPECT_STREQ(cookie.name, kCases[i].utf8);
	}
	test_clear_context();
}


// Long-name pieces lie on the disk with the last one first, so AddNameChars() puts every new piece
// in front of what it has: DEF and then ABC make ABCDEF. A piece of no units changes nothing.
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
	// There are two limits, one in units and one in bytes. 86 units are accepted but make 258
	// bytes, so the conversion fails. The units stay gathered all the same: 169 more make 255, and
	// the next one is refused.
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
	// Padding at the end of both parts goes, while spaces within them stay. The dot appears when
	// there is an extension. Bytes from 0x80 on are converted from code page 437: 0x90 becomes
	// U+00C9, and 0x05 as the first byte is read as 0xe5, which is U+03C3. Elsewhere 0x05 stays as
	// it is.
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
		// code page 437 bytes
		{ "\x90T\x90     ", "TXT", "\xc3\x89T\xc3\x89.TXT" },
		{ "\x80\x9e\xe1\xff    ", "\xb0\xfe ",
			"\xc3\x87\xe2\x82\xa7\xc3\x9f\xc2\xa0.\xe2\x96\x91\xe2\x96\xa0" },
		// 0x05 stands for a first byte 0xe5
		{ "\x05IGMA   ", "   ", "\xcf\x83IGMA" },
		{ "A\x05      ", "   ", "A\x05" },
		{ "        ", "   ", "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		dir_cookie cookie;
		cookie.Set8_3Name(kCases[i].base, kCases[i].extension);
		EXPECT_STREQ(cookie.name, kCases[i].name);
	}
}


// A name cut to fit a buffer ends with a whole character.
TEST(FatNames, AreCutAtCharacterBoundaries)
{
	static const char* const kChinese = "\xe4\xb8\xad\xe6\x96\x87.txt";
	TestImage image("tree.img");
	Node* node = image.Find(kChinese);
	ASSERT_TRUE(node != NULL);
	char name[8];
	// Five bytes leave room for four and the terminator. The second character takes bytes 4 to 6
	// and does not fit, so the name ends after the first three bytes.
	EXPECT_EQ(node->GetName(name, 5), STATUS_OK);
	EXPECT_STREQ(name, "\xe4\xb8\xad");
	node->Release();

	Directory* root = image.Root();
	void* cookie;
	ASSERT_EQ(root->Open(&cookie, O_RDONLY), STATUS_OK);
	int32 cut = 0;
	// Directory listings cut names in code of their own, so they are checked as well: six bytes
	// leave room for five, still one character of three.
	while (root->GetNextEntry(cookie, name, 6) == STATUS_OK) {
		if ((uint8)name[0] == 0xe4) {
			EXPECT_STREQ(name, "\xe4\xb8\xad");
			cut++;
		}
	}
	root->Close(cookie);
	// the Chinese names: kChinese and the one of 85 characters
	EXPECT_EQ(cut, 2);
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
	// Every name gets a fresh cookie and so a search from the start; the order of the entries does
	// not matter.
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
	// 251 letters and the four bytes of ".txt" make the 255 bytes that just fit; 85 characters of
	// three bytes below make 255 as well.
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
	// Counts the entries listed by an 8.3 name made of underscores. The fixture has one file whose
	// long name takes more than 255 bytes in UTF-8.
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
	// Find() returns a Node, and the cast is right only because the path names a directory.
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
	// "." and "..", which a directory without files still holds.
	EXPECT_EQ(entries, 2);

	FATFS::dir_entry ghost = {};
	memcpy(ghost.fBaseName, "GHOST   TXT", 11);
	// The entry is put 32 bytes, the size of one entry, after the offset the cookie holds once the
	// listing has ended. A patch takes at most 16 bytes; these cover the 11 bytes of the name and
	// the attributes.
	image.Disk().Patch(cookie.entryOffset + 32, &ghost, 16);
	EXPECT_EQ(directory->GetNextEntry(&cookie, 0, 0), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(directory->GetNextEntry(&cookie, 0, 0), STATUS_NO_SUCH_ENTRY);
	// Opens a cookie of its own and lists from the start, so the end is found again without the
	// state of the first cookie.
	EXPECT_EQ(count_entries(directory), 2);
	node->Release();
}


TEST(FatDirectory, LooksUpNamesWhateverTheirCase)
{
	TestImage image("tree.img");
	ASSERT_TRUE(image.Root() != NULL);
	// A node takes the spelling it was looked up with, not the stored one, and keeps at most 12
	// bytes of it: "MIXED CASE NAME.TXT" gives "MIXED CASE N". Deleted files and the volume label
	// are not found.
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
	// Looking up "." gives the directory itself, the same object, with one more reference that the
	// caller releases.
	Node* self = root->LookupDontTraverse(".");
	EXPECT_TRUE(self == root);
	if (self != NULL)
		self->Release();
}


TEST(FatDirectory, ReadsTheWholeChain)
{
	// MANY holds ".", ".." and F000.TXT to F199.TXT in 13 clusters of 512
	// bytes; LONGDIR 300 files with long names in 76
	static const struct {
		const char* image;
		const char* directory;
		int32 entries;
		const char* last;
	} kCases[] = {
		{ "tree.img", "MANY", 202, "MANY/F199.TXT" },
		{ "longdir.img", "LONGDIR", 302,
			"LONGDIR/long file name number 300.txt" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].directory);
		TestImage image(kCases[i].image);
		Node* directory = image.Find(kCases[i].directory);
		ASSERT_TRUE(directory != NULL);
		EXPECT_EQ(count_entries((Directory*)directory), kCases[i].entries);
		directory->Release();
		// The last file lies in the last cluster, so this lookup has to follow the chain to its
		// end: F199.TXT is entry 201, at byte 6432, and the thirteenth cluster starts at byte
		// 6144.
		Node* last = image.Find(kCases[i].last);
		EXPECT_TRUE(last != NULL);
		if (last != NULL)
			last->Release();
	}
	test_clear_context();

	TestImage image("tree.img");
	Node* empty = image.Find("DIR1/EMPTYDIR");
	ASSERT_TRUE(empty != NULL);
	// IsEmpty() counts "." and "..": a subdirectory without files is not empty, whereas the root
	// of a blank volume, which has neither, is.
	EXPECT_FALSE(((Directory*)empty)->IsEmpty());
	empty->Release();
	TestImage blank("blank.img");
	ASSERT_TRUE(blank.Root() != NULL);
	EXPECT_TRUE(blank.Root()->IsEmpty());
}


namespace {

// The clusters of the chain from first, as FAT copy 0 of the image holds it.
int32
chain_of(const char* image, uint32 first, uint32* clusters, int32 capacity)
{
	Geometry geometry;
	if (!read_geometry(image, geometry))
		return -1;
	int32 count = 0;
	// Ends at a value below 2, which is no cluster, at an end mark, or at the capacity, which also
	// stops a chain that loops. A result equal to capacity may therefore be a cut chain, so
	// callers pass more room than they expect to need. The top four bits of an entry are not part
	// of the link and are masked off.
	for (uint32 cluster = first; cluster >= 2 && cluster < 0x0ffffff8
			&& count < capacity; count++) {
		clusters[count] = cluster;
		cluster = read_u32(image, geometry.FatEntry(0, cluster)) & 0x0fffffff;
	}
	return count;
}


// The entry name in the directory at path ("" for the root), through the
// cookie.
bool
find_entry_at(TestImage& image, const char* path, const char* name,
	dir_cookie& cookie)
{
	Node* node = path[0] == '\0' ? image.Root() : image.Find(path);
	if (node == NULL)
		return false;
	// Root() adds no reference while Find() does. Taking one here lets both cases end in the same
	// Release().
	if (path[0] == '\0')
		node->Acquire();
	bool found = find_entry((FATFS::Directory*)node, name, cookie);
	node->Release();
	return found;
}


// The first cluster of that entry; 0 when there is none.
uint32
cluster_of(TestImage& image, const char* path, const char* name)
{
	dir_cookie cookie;
	// An empty file has 0 in its entry too, so 0 does not tell whether the entry exists.
	return find_entry_at(image, path, name, cookie)
		? cookie.entry.Cluster(32) : 0;
}


// Its offset on the partition; -1 when there is none.
off_t
entry_offset(TestImage& image, const char* path, const char* name)
{
	dir_cookie cookie;
	return find_entry_at(image, path, name, cookie) ? cookie.entryOffset : -1;
}

}	// namespace


// A chain that runs into a loop is a damaged directory, neither an endless
// one nor an empty one.
TEST(FatDirectory, ReportsAChainThatLoops)
{
	Geometry geometry;
	ASSERT_TRUE(read_geometry("tree.img", geometry));
	uint32 clusters[64];
	uint32 first;
	int32 count;
	{
		// This image serves only to find the chain and is gone before the cases start. They open
		// their own, so no block read before the patch is kept.
		TestImage image("tree.img");
		first = cluster_of(image, "", "MANY");
		count = chain_of("tree.img", first, clusters, 64);
	}
	ASSERT_EQ(count, 13);

	static const struct {
		const char* what;
		int32 from;
		int32 to;
	} kCases[] = {
		{ "the last cluster links to the first", 12, 0 },
		{ "the first cluster links to itself", 0, 0 },
		{ "the seventh links to the third", 6, 2 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TestImage image("tree.img");
		// The numbers in the table are positions in the chain; clusters[] turns them into the
		// cluster whose entry is patched and the one it then links to.
		image.Disk().PatchU32(geometry.FatEntry(0, clusters[kCases[i].from]),
			clusters[kCases[i].to]);
		LogSince log;
		Node* many = image.Find("MANY");
		ASSERT_TRUE(many != NULL);
		Directory* directory = (Directory*)many;
		void* cookie;
		ASSERT_EQ(directory->Open(&cookie, O_RDONLY), STATUS_OK);
		char name[256];
		// The very first entry already fails although its cluster is sound: the chain is checked
		// as a whole before names are given out. Otherwise the loop from the seventh cluster would
		// show after the names of seven clusters had been listed.
		EXPECT_EQ(directory->GetNextEntry(cookie, name, sizeof(name)),
			STATUS_BAD_DATA);
		directory->Close(cookie);
		EXPECT_FALSE(directory->IsEmpty());
		// A lookup can report the damage just as a missing name, while CreateFile() gives the
		// status. It must not write, since it cannot tell whether the name is taken.
		EXPECT_TRUE(directory->LookupDontTraverse("F000.TXT") == NULL);
		Node* file;
		EXPECT_EQ(directory->CreateFile("NEW.TXT", 0, &file),
			STATUS_BAD_DATA);
		EXPECT_EQ(image.Disk().Writes(), 0);
		EXPECT_TRUE(log.Has(format("fat: the cluster chain from %u runs into "
			"a loop\n", first)));
		many->Release();
	}
	test_clear_context();
}


// The host directory tree holds the same files the image was filled with, so each path names both
// sides of the comparison.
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

	// LAST.BIN lies in the two highest clusters of its volume, as MapsFragmentedFiles checks, so
	// this read fails if the bound on cluster numbers is too low by one.
	TestImage last("last.img");
	EXPECT_TRUE(same_as_host_file(last, "LAST.BIN", "last.bin"));
}


// Stretches that start and end within blocks and clusters, on clusters of
// one block and of four, and a pass in pieces as a reader takes the file.
TEST(FatRead, ReadsAnyStretchAndNothingBeyond)
{
	// {511, 2} crosses the end of a block and {2047, 2050} that of a cluster of four blocks on
	// both sides. {15482, 1} reads a single byte late in the file. Every pos has to lie below the
	// size of both files, or the expected length computed below would be negative.
	static const struct {
		off_t pos;
		size_t length;
	} kReads[] = {
		{ 0, 1 }, { 1, 510 }, { 511, 2 }, { 500, 1100 }, { 512, 512 },
		{ 1000, 5000 }, { 0, 15483 }, { 15482, 1 }, { 15000, 1000 },
		{ 7, 15483 }, { 2047, 2050 }, { 3000, 61563 },
	};
	static const char* const kTrees[] = { "tree", "tree4" };
	for (const char* tree : kTrees) {
		TestImage image(format("%s.img", tree));
		ssize_t size = read_host_file(format("%s/FRAG.BIN", tree), sExpected,
			sizeof(sExpected));
		Node* file = image.Find("FRAG.BIN");
		ASSERT_TRUE(file != NULL);
		ASSERT_EQ(file->Size(), size);

		for (size_t i = 0; i < TEST_CASE_COUNT(kReads); i++) {
			test_set_context("%s: pos %lld length %zu", tree,
				(long long)kReads[i].pos, kReads[i].length);
			// One byte more than is asked for is preset. After the read, the first byte behind the
			// expected ones must still be 0xcc, which shows writes past the end of a full read as
			// well as of one cut by the end of the file.
			memset(sRead, 0xcc, kReads[i].length + 1);
			ssize_t read = file->ReadAt(NULL, kReads[i].pos, sRead,
				kReads[i].length);
			ssize_t expected = min_c((ssize_t)kReads[i].length,
				size - (ssize_t)kReads[i].pos);
			EXPECT_EQ(read, expected);
			EXPECT_MEMEQ(sRead, sExpected + kReads[i].pos, expected);
			EXPECT_EQ(sRead[expected], 0xcc);
		}

		test_set_context("%s: in pieces of 1000", tree);
		memset(sRead, 0xcc, size);
		// Steps of 1000 are no multiple of 512, so the pieces start and end within blocks at ever
		// different places.
		for (off_t pos = 0; pos < size; pos += 1000) {
			EXPECT_EQ(file->ReadAt(NULL, pos, sRead + pos, 1000),
				min_c((ssize_t)1000, size - (ssize_t)pos));
		}
		EXPECT_MEMEQ(sRead, sExpected, size);
		test_clear_context();

		// At or beyond the end there is nothing to read, which is 0 and no error; a negative
		// position is one.
		EXPECT_EQ(file->ReadAt(NULL, size, sRead, 10), 0);
		EXPECT_EQ(file->ReadAt(NULL, size + 100, sRead, 10), 0);
		EXPECT_EQ(file->ReadAt(NULL, -1, sRead, 10), STATUS_INVALID_ARGUMENT);
		file->Release();
	}
}


// The runs of FRAG.BIN in the tree's image lie where the map says; a read of
// the whole file asks the device once for each run, whatever the number of
// blocks in it. The chain lies in two FAT sectors, read by the check of the
// chain and again by the walk, and the last run ends in a partial block.
static void
check_fragmented_map(const char* tree)
{
	test_set_context("%s", tree);
	// One of the four buffers of format(). It is used until the end of the function, which makes
	// just one more call, so it is not overwritten.
	const char* imagePath = format("%s.img", tree);
	TestImage image(imagePath);
	ssize_t size = read_host_file(format("%s/FRAG.BIN", tree), sExpected,
		sizeof(sExpected));
	Node* file = image.Find("FRAG.BIN");
	ASSERT_TRUE(file != NULL);

	file_map_run runs[64];
	// The count goes in as the room in runs and comes out as the number of runs.
	int32 count = 64;
	ASSERT_EQ(file->GetFileMap(runs, &count), STATUS_OK);
	EXPECT_GT(count, 10);
	off_t covered = 0;
	for (int32 i = 0; i < count; i++) {
		test_set_context("%s: run %d", tree, (int)i);
		// The runs follow one another in the file without a gap, so each must start where those
		// before it end.
		EXPECT_EQ(runs[i].offset, covered);
		EXPECT_EQ(runs[i].length % 512, 0);
		// The map covers whole clusters, so the last run may reach beyond the file. The bytes
		// compared stop at its size.
		size_t length = min_c((off_t)runs[i].length, size - covered);
		EXPECT_TRUE(read_bytes(imagePath, runs[i].block * 512, sRead,
			length));
		EXPECT_MEMEQ(sRead, sExpected + covered, length);
		if (i > 0) {
			// Two runs that touch on the disk should have been one: after a run of 1024 bytes at
			// block 100 the next may start anywhere but at block 102.
			EXPECT_NE(runs[i].block,
				runs[i - 1].block + runs[i - 1].length / 512);
		}
		covered += runs[i].length;
	}
	test_set_context("%s", tree);
	Geometry geometry;
	ASSERT_TRUE(read_geometry(imagePath, geometry));
	// The map ends with the last cluster and not with the last byte: a file of 3000 bytes in
	// clusters of 2048 is mapped as 4096.
	EXPECT_EQ(covered, ROUNDUP(size, geometry.ClusterSize()));

	// With one place too few the call fails instead of giving a part of the map, which a caller
	// could take for the whole file. Exactly enough room has to do.
	int32 tooFew = count - 1;
	EXPECT_EQ(file->GetFileMap(runs, &tooFew), STATUS_ERROR);
	int32 exact = count;
	EXPECT_EQ(file->GetFileMap(runs, &exact), STATUS_OK);
	EXPECT_EQ(exact, count);

	int32 before = image.Disk().Reads();
	EXPECT_EQ(file->ReadAt(NULL, 0, sRead, size), size);
	EXPECT_MEMEQ(sRead, sExpected, size);
	// One read for each run, four for the two FAT sectors that are read twice, and one for the
	// partial block at the end. A read for each block would go far beyond this.
	EXPECT_LE(image.Disk().Reads() - before, count + 4 + 1);
	file->Release();
	test_clear_context();
}


TEST(FatRead, MapsFragmentedFiles)
{
	check_fragmented_map("tree");
	check_fragmented_map("tree4");

	TestImage image("tree.img");
	// A file without clusters has a map of no runs, which is a success.
	Node* empty = image.Find("EMPTY.DAT");
	ASSERT_TRUE(empty != NULL);
	file_map_run runs[64];
	int32 count = 64;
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
	// The last cluster is totalClusters + 1, so a file in the last two starts at totalClusters.
	// Being neighbours, they make one run of 2 * 512 bytes.
	EXPECT_EQ(runs[0].block * 512,
		geometry.ClusterOffset(geometry.totalClusters));
	EXPECT_EQ(runs[0].length, 1024);
	lastFile->Release();
}


// FILLER.BIN fills the volume: the check of its chain walks nearly the
// whole FAT, which it reads ahead as it goes, several sectors to a device
// read instead of one; the first megabyte follows in one more.
TEST(FatRead, ReadsALongChainsFatAhead)
{
	Geometry geometry;
	ASSERT_TRUE(read_geometry("nearly-full.img", geometry));
	ASSERT_GT(geometry.sectorsPerFat, 500);
	TestImage image("nearly-full.img");
	Node* file = image.Find("FILLER.BIN");
	ASSERT_TRUE(file != NULL);
	// more than half of the FAT's entries
	ASSERT_GT(file->Size() / 512, (off_t)geometry.sectorsPerFat * 64);

	int32 before = image.Disk().Reads();
	// Preset with another byte, because the part of the file that is read consists of zeros and an
	// untouched buffer might pass.
	memset(sRead, 0xcc, kMaxFileSize);
	EXPECT_EQ(file->ReadAt(NULL, 0, sRead, kMaxFileSize),
		(ssize_t)kMaxFileSize);
	memset(sExpected, 0, kMaxFileSize);
	EXPECT_MEMEQ(sRead, sExpected, kMaxFileSize);
	// How many FAT sectors one device read brings. The bound below is the FAT divided by that,
	// rounded up, plus two reads: with 500 sectors and 8 to a read it would be 63 + 2.
	uint32 perRead = boot::kBlockReadAheadBytes / 512;
	EXPECT_LE(image.Disk().Reads() - before,
		(int32)((geometry.sectorsPerFat + perRead - 1) / perRead + 2));
	file->Release();
}


// Creation takes a name only if it fits an 8.3 entry as it is, with no long name and no change of
// case. Each name that is accepted is then checked byte by byte in the entry on the disk.
TEST(FatCreate, TakesEightThreeNamesOnly)
{
	ASSERT_TRUE(fresh_copy("tree.img", "write-names.img"));
	TestImage image("write-names.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);

	// Spaces at the end of either part are dropped and those within are kept. MIXEDC~1.TXT is
	// refused although lookups do not find it: a creation must not make a second entry of the same
	// 8.3 name. The last row needs the first one to have made its file, so the order matters.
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
		// Noted before the call, so that a refused name can be shown to have written nothing.
		int32 writes = image.Disk().Writes();
		FATFS::time_stamp before = FATFS::current_time_stamp();
		EXPECT_EQ(root->CreateFile(kCases[i].name, 0644, &node),
			kCases[i].status);
		FATFS::time_stamp after = FATFS::current_time_stamp();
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
		// Compares the 11 raw bytes, because the joined name no longer shows the padding.
		while (!found && root->GetNextEntry(&cookie, 0, 0) == STATUS_OK) {
			found = memcmp(cookie.entry.fBaseName, kCases[i].entryName, 11)
				== 0;
		}
		ASSERT_TRUE(found);
		FATFS::dir_entry entry;
		// Read from the host file, past the volume and its kept blocks, to show that the entry has
		// reached the disk and is what the volume reports.
		ASSERT_TRUE(read_bytes("write-names.img", cookie.entryOffset, &entry,
			sizeof(entry)));
		EXPECT_MEMEQ(&entry, &cookie.entry, sizeof(entry));
		EXPECT_EQ(entry.fAttributes, 0);
		EXPECT_EQ(entry.fReserved, 0);
		// the time of the creation: between the stamps before and after it
		uint32 created = (uint32)entry.fCreationDate << 16
			| entry.fCreationTime;
		EXPECT_GE(created, (uint32)before.date << 16 | before.time);
		EXPECT_LE(created, (uint32)after.date << 16 | after.time);
		// The time of day counts in steps of two seconds, and the hundredths cover a whole step: 0
		// to 199.
		EXPECT_LE(entry.fCreationHundredths, 199);
		EXPECT_EQ(entry.fModificationTime, entry.fCreationTime);
		EXPECT_EQ(entry.fAccessDate, entry.fCreationDate);
		EXPECT_EQ(entry.fModificationDate, entry.fCreationDate);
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
	// The base has nine characters, one too many. The next name is longer in all but fits once its
	// trailing spaces are dropped. Its node still has the name as it was given, cut to 12 bytes,
	// so two of the spaces remain.
	EXPECT_EQ(root->CreateFile("NAMEDLONG.X   ", 0, &created),
		STATUS_UNSUPPORTED);
	EXPECT_EQ(root->CreateFile("TRAILING.X      ", 0, &created), STATUS_OK);
	char name[32];
	created->GetName(name, sizeof(name));
	EXPECT_STREQ(name, "TRAILING.X  ");
	created->Release();
}


// The first write to a new file needs a cluster, and the one found first by an independent search
// of the FAT is the one it must take. Every FAT copy, the FS information, the data and the entry
// are then read back from the host file or through the volume.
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
			// Written into the copy rather than patched, because the test later reads this field
			// from the file. 0xffffffff says that the count is unknown and must stay so:
			// subtracting one would turn it into a false count.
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
			// The neighbour stays free; a write that took a cluster too many, or wrote its mark
			// too wide, shows here.
			EXPECT_EQ(read_u32(copy, geometry.FatEntry(fat, cluster + 1)), 0);
		}
		EXPECT_EQ(read_u32(copy, geometry.FreeCountOffset()),
			kCases[i].unknownFreeCount ? 0xffffffff : freeCount - 1);
		// The hint names the cluster taken last, from where a search for a free one can go on.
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
	// The second sector of the data area, which is inside the volume but far beyond the reserved
	// sectors. The field at byte 48 has 16 bits, so the number has to fit them.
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
	// The sector the boot sector names on the disk is left alone as well, since the volume was
	// told of another one.
	EXPECT_EQ(read_u32("fsinfo-outside.img", geometry.FreeCountOffset()),
		freeCount);
}


TEST(FatWrite, GrowsFilesClusterByCluster)
{
	ASSERT_TRUE(fresh_copy("tree.img", "write-grow.img"));
	TestImage image("write-grow.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);
	// The part i / 256 makes the pattern differ from block to block: i * 7 alone repeats every 256
	// bytes, and a block written to the wrong place would look right.
	for (size_t i = 0; i < 6000; i++)
		sExpected[i] = (uint8)(i * 7 + i / 256);

	// pieces across block and cluster ends, then a write beyond the end
	Node* file;
	ASSERT_EQ(root->CreateFile("GROWN.BIN", 0, &file), STATUS_OK);
	// The pieces end at 100, 512, 1025, 3024 and 3025: within a block, at a cluster's end, one
	// byte behind one, and one byte further. {10, 20} rewrites bytes inside the file and must not
	// change its size; the last piece ends at 4025.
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
	// Starts at 5000 in an empty file, so the clusters before that are allocated as well. What
	// they hold is not checked, only the bytes written.
	ASSERT_EQ(root->CreateFile("GAPPED.BIN", 0, &gapped), STATUS_OK);
	EXPECT_EQ(gapped->WriteAt(NULL, 5000, sExpected + 5000, 1000), 1000);
	EXPECT_EQ(gapped->Size(), 6000);
	// an entry records sizes below 4 GiB
	int32 writes = image.Disk().Writes();
	EXPECT_EQ(gapped->WriteAt(NULL, 0xffffffff, "x", 1), STATUS_FILE_TOO_LARGE);
	EXPECT_EQ(image.Disk().Writes(), writes);
	gapped->Release();

	// A second image with a volume of its own, so that the bytes come from the host file and not
	// from blocks the writing volume kept.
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
	// 4025 bytes take eight clusters of 512, or 4096 bytes; a cluster too many would show here
	// though not in the size.
	EXPECT_EQ(length, 4096);
	grown->Release();
}


// The volume keeps the blocks it read: whatever it writes afterwards, be it
// through a partial block, whole blocks or the FAT, its own later reads
// give the bytes the device holds.
TEST(FatWrite, ReadsThroughTheWritingVolumeSeeTheNewBytes)
{
	// Each step first makes the volume keep some blocks by reading them, then overwrites them in a
	// different way, and reads again. Data that went stale would come back as the earlier bytes.
	ASSERT_TRUE(fresh_copy("tree.img", "write-cached.img"));
	TestImage image("write-cached.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);
	for (size_t i = 0; i < 3000; i++)
		sExpected[i] = (uint8)(i * 13 + 1);

	Node* file;
	ASSERT_EQ(root->CreateFile("SEEN.BIN", 0, &file), STATUS_OK);
	// 1500 bytes are two whole blocks and 476 bytes of a third, so the write takes both the way
	// for whole blocks and that for a partial one.
	EXPECT_EQ(file->WriteAt(NULL, 0, sExpected, 1500), 1500);
	// the partial last block, its FAT entry and the entry are now kept
	EXPECT_EQ(file->ReadAt(NULL, 1400, sRead, 100), 100);
	EXPECT_MEMEQ(sRead, sExpected + 1400, 100);
	EXPECT_EQ(file->ReadAt(NULL, 10, sRead, 20), 20);

	// whole blocks over kept ones, a partial one, and a new cluster
	for (size_t i = 0; i < 1024; i++)
		sExpected[i] = (uint8)~sExpected[i];
	EXPECT_EQ(file->WriteAt(NULL, 0, sExpected, 1024), 1024);
	// Starts inside the third block, at its byte 476, fills it and goes on into clusters the file
	// does not have yet.
	EXPECT_EQ(file->WriteAt(NULL, 1500, sExpected + 1500, 1500), 1500);
	EXPECT_EQ(file->ReadAt(NULL, 10, sRead, 20), 20);
	EXPECT_MEMEQ(sRead, sExpected + 10, 20);
	// Half of these bytes come from the first write and half from the last, all but the final 64
	// of them from the same block.
	EXPECT_EQ(file->ReadAt(NULL, 1400, sRead, 200), 200);
	EXPECT_MEMEQ(sRead, sExpected + 1400, 200);
	EXPECT_EQ(file->ReadAt(NULL, 0, sRead, 3000), 3000);
	EXPECT_MEMEQ(sRead, sExpected, 3000);
	file->Release();

	// a new node takes its entry and chain through the same volume
	EXPECT_EQ(read_volume_file(image, "SEEN.BIN", sRead, sizeof(sRead)),
		3000);
	EXPECT_MEMEQ(sRead, sExpected, 3000);
	Node* seen = image.Find("SEEN.BIN");
	ASSERT_TRUE(seen != NULL);
	file_map_run runs[4];
	int32 count = 4;
	EXPECT_EQ(seen->GetFileMap(runs, &count), STATUS_OK);
	ASSERT_GT(count, 0);
	seen->Release();
	// Takes the second block of the file straight from the disk, right behind the first, to show
	// that whole blocks written over kept ones arrived there too. This relies on the first run
	// being at least two blocks long.
	EXPECT_TRUE(read_bytes("write-cached.img",
		runs[0].block * 512 + 512, sRead, 512));
	EXPECT_MEMEQ(sRead, sExpected + 512, 512);
}


// The volume has two free clusters of 512 bytes. A write that needs three stores what fits and
// returns the short count; only the next one, which can store nothing, fails.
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
	// The two free clusters are the highest of the volume, totalClusters and totalClusters + 1, so
	// the search for free clusters must not stop one early.
	EXPECT_EQ(runs[0].block * 512,
		geometry.ClusterOffset(geometry.totalClusters));
	file->Release();
	EXPECT_EQ(read_u32("write-full.img", geometry.FreeCountOffset()), 0);
	EXPECT_EQ(read_u32("write-full.img",
		geometry.FatEntry(1, geometry.totalClusters + 1)), 0x0ffffff8);

	// an empty file on a full volume stays empty
	Node* other;
	// Creating the file works on a full volume because it needs a place in the directory and no
	// cluster. The failed write must leave neither a size nor a first cluster behind.
	ASSERT_EQ(root->CreateFile("OTHER.BIN", 0, &other), STATUS_OK);
	EXPECT_EQ(other->WriteAt(NULL, 0, sExpected, 10), STATUS_NO_SPACE);
	EXPECT_EQ(other->Size(), 0);
	other->Release();

	TestImage again("write-full.img");
	EXPECT_EQ(read_volume_file(again, "NEW.BIN", sRead, sizeof(sRead)), 1024);
	EXPECT_MEMEQ(sRead, sExpected, 1024);
	EXPECT_EQ(read_volume_file(again, "OTHER.BIN", sRead, sizeof(sRead)), 0);
}


// A new entry takes the end mark's place and nothing else is written; a
// directory whose last cluster is full grows by one zeroed cluster.
TEST(FatWrite, FillsTheLastClusterAndThenGrowsTheDirectory)
{
	ASSERT_TRUE(fresh_copy("exact.img", "write-exact.img"));
	Geometry geometry;
	ASSERT_TRUE(read_geometry("write-exact.img", geometry));
	// what the cluster the directory gets held before
	uint32 next = first_free_cluster("write-exact.img", geometry);
	static uint8 sCluster[512];
	// Filled with a byte that is not zero: entries left over in a cluster that was not cleared
	// would otherwise go unnoticed.
	memset(sCluster, 0xaa, sizeof(sCluster));
	ASSERT_TRUE(write_bytes("write-exact.img", geometry.ClusterOffset(next),
		sCluster, sizeof(sCluster)));
	uint32 freeCount = read_u32("write-exact.img", geometry.FreeCountOffset());

	TestImage image("write-exact.img");
	FATFS::Directory* root = image.Root();
	ASSERT_TRUE(root != NULL);
	uint32 first = cluster_of(image, "", "EXACT");
	Node* exact = image.Find("EXACT");
	ASSERT_TRUE(exact != NULL);
	Directory* directory = (Directory*)exact;

	// The cluster has room for 16 entries of 32 bytes and holds 15 at first, "." and ".." among
	// them. E14.TXT fills it up, which leaves no end mark. E15.TXT needs a new cluster, and
	// E16.TXT goes in behind it.
	static const char* const kNames[] = { "E14.TXT", "E15.TXT", "E16.TXT" };
	for (size_t i = 0; i < TEST_CASE_COUNT(kNames); i++) {
		test_set_context("%s", kNames[i]);
		Node* file;
		int32 writes = image.Disk().Writes();
		ASSERT_EQ(directory->CreateFile(kNames[i], 0, &file), STATUS_OK);
		file->Release();
		// growing writes the zeroes, both FATs twice and the
		// FS-information sector
		EXPECT_EQ(image.Disk().Writes() - writes, i == 1 ? 7 : 1);
		EXPECT_EQ(count_entries(directory), 16 + (int32)i);
	}
	test_clear_context();
	exact->Release();

	uint32 clusters[4];
	ASSERT_EQ(chain_of("write-exact.img", first, clusters, 4), 2);
	EXPECT_EQ(clusters[1], next);
	ASSERT_TRUE(read_bytes("write-exact.img", geometry.ClusterOffset(next),
		sCluster, sizeof(sCluster)));
	// The two new entries take the first 64 bytes of the new cluster, and the remaining 448 are
	// zeros, the first of which serve as the end mark.
	EXPECT_EQ(memcmp(sCluster, "E15     TXT", 11), 0);
	EXPECT_EQ(memcmp(sCluster + 32, "E16     TXT", 11), 0);
	static const uint8 kZeros[448] = {};
	EXPECT_MEMEQ(sCluster + 64, kZeros, sizeof(kZeros));
	EXPECT_EQ(read_u32("write-exact.img", geometry.FreeCountOffset()),
		freeCount - 1);

	TestImage again("write-exact.img");
	for (const char* name : kNames) {
		Node* found = again.Find(format("EXACT/%s", name));
		EXPECT_TRUE(found != NULL);
		if (found != NULL)
			found->Release();
	}
	Node* file;
	EXPECT_EQ(again.Root()->CreateFile("ROOT.TXT", 0, &file), STATUS_OK);
	file->Release();
	// The root has room for an entry, so after a fresh mount the creation is still a single write.
	EXPECT_EQ(again.Disk().Writes(), 1);
}


namespace {

// The names a directory lists, joined by "|".
const char*
listing(Directory* directory)
{
	// Both overloads return this one buffer, so a result is valid until the next call of either.
	static char sListing[4096];
	sListing[0] = '\0';
	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return "(cannot open)";
	char name[256];
	status_code status;
	while ((status = directory->GetNextEntry(cookie, name, sizeof(name)))
			== STATUS_OK) {
		if (sListing[0] != '\0')
			strlcat(sListing, "|", sizeof(sListing));
		strlcat(sListing, name, sizeof(sListing));
	}
	directory->Close(cookie);
	// Tells a directory that ended from one that broke off, which would otherwise list the same
	// names.
	if (status != STATUS_NO_SUCH_ENTRY)
		strlcat(sListing, "|(failed)", sizeof(sListing));
	return sListing;
}


const char*
listing(TestImage& image, const char* path)
{
	// The path has to lead to a directory, since the node is cast to one without a check.
	Node* node = image.Find(path);
	if (node == NULL)
		return "(not found)";
	const char* names = listing((Directory*)node);
	node->Release();
	return names;
}

}	// namespace


// Entries in use may follow an end mark, and other systems still read
// them: a creation writes its own entry and nothing else, and takes none of
// their names.
TEST(FatWrite, CreationKeepsTheEntriesBeyondTheEndMark)
{
	ASSERT_TRUE(fresh_copy("after-end.img", "write-after-end.img"));
	Geometry geometry;
	ASSERT_TRUE(read_geometry("write-after-end.img", geometry));
	TestImage image("write-after-end.img");
	uint32 cluster = cluster_of(image, "", "DIR");
	ASSERT_NE(cluster, 0);
	off_t offset = geometry.ClusterOffset(cluster);
	static uint8 sBefore[512];
	static uint8 sAfter[512];
	ASSERT_TRUE(read_bytes("write-after-end.img", offset, sBefore, 512));
	// C.TXT lies beyond the end mark and is not listed. The creation below finds its name taken
	// all the same, so it looks further than a listing does.
	EXPECT_STREQ(listing(image, "DIR"), ".|..|A.TXT");

	Node* node = image.Find("DIR");
	ASSERT_TRUE(node != NULL);
	Directory* directory = (Directory*)node;
	Node* file;
	EXPECT_EQ(directory->CreateFile("C.TXT", 0, &file),
		STATUS_ALREADY_EXISTS);
	EXPECT_EQ(image.Disk().Writes(), 0);
	ASSERT_EQ(directory->CreateFile("NEW.TXT", 0, &file), STATUS_OK);
	EXPECT_EQ(file->WriteAt(NULL, 0, "new\n", 4), 4);
	file->Release();
	node->Release();

	// the end mark was the fourth entry
	ASSERT_TRUE(read_bytes("write-after-end.img", offset, sAfter, 512));
	// Entries take 32 bytes: the three before the mark are bytes 0 to 95, the new one is at 96,
	// and from 128 on everything must be as before.
	EXPECT_MEMEQ(sAfter, sBefore, 96);
	EXPECT_EQ(memcmp(sAfter + 96, "NEW     TXT", 11), 0);
	EXPECT_MEMEQ(sAfter + 128, sBefore + 128, 512 - 128);
	// With the end mark replaced, the listing runs on into the entries behind it, and C.TXT
	// appears with its data intact.
	EXPECT_STREQ(listing(image, "DIR"), ".|..|A.TXT|NEW.TXT|C.TXT");
	EXPECT_EQ(read_volume_file(image, "DIR/C.TXT", sRead, sizeof(sRead)), 2);
	EXPECT_MEMEQ(sRead, "c\n", 2);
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
	// Has to succeed, as a creation does not need the FAT; the failure then belongs to the write
	// that looks for a cluster.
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

// Three clusters of 512 bytes and a part of a fourth. The second write of 700 bytes first fills
// the 412 left there and then needs a fifth: 1636 + 700 = 2336.
const size_t kInjectedSize = 3 * 512 + 100;
const size_t kAppendedSize = 700;

// What the calls of one run reported. first and second are the results of WriteAt() and are
// negative when nothing could be written; they stay 0 when the file was not created.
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
	// Set after the root was read, but the numbers count from the construction of the disk, the
	// same way in the clean run and in the failing ones.
	image.Disk().FailWrite(failingWrite, andAfter);
	Node* file;
	result.created = root->CreateFile("INJECT.BIN", 0, &file) == STATUS_OK;
	if (result.created) {
		result.first = file->WriteAt(NULL, 0, sExpected, kInjectedSize);
		// The second write goes on where the first one reported its end, so the file must always
		// hold the start of sExpected, whichever of the two was cut short.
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
	// The order matters: the size of the FAT is known only once the geometry was read, and it is
	// held against the buffers before they are filled. Copy 1 is read too, so the image needs at
	// least two FATs.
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
		// Links, end marks and other marks all count as used; just 0 is free.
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
	// A negative result stands for nothing written and counts as 0.
	ssize_t reported = max_c(result.first, (ssize_t)0)
		+ max_c(result.second, (ssize_t)0);
	// Rounds up to clusters of 512: 1636 bytes take 4 and 2336 take 5. A cluster that was marked
	// but never reached the file makes the number too high. This is not asked when all later
	// writes fail too, because then no cleaning up can reach the disk.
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
		// After a lasting failure the entry on the disk may be older than what the calls reported,
		// so the file may be shorter but must not hold more.
		if (andAfter)
			EXPECT_LE(read, reported);
		else
			EXPECT_EQ(read, reported);
		EXPECT_MEMEQ(sRead, sExpected, max_c(read, (ssize_t)0));
		file->Release();
	}
	// Files that were there before must survive both kinds of failure. They are compared in full
	// with the host's copies.
	EXPECT_TRUE(same_as_host_file(image, "FRAG.BIN", "tree/FRAG.BIN"));
	EXPECT_TRUE(same_as_host_file(image, "CLUSTER.BIN", "tree/CLUSTER.BIN"));
}

}	// namespace


// Every write of the run fails in turn: once alone, once with all that
// follow it. The images stay for fsck.fat.
TEST(WriteFailure, LeavesTheVolumeConsistent)
{
	// Shifting i by 8 and mixing it in makes neighbouring blocks differ, so data in the wrong
	// cluster does not compare equal.
	for (size_t i = 0; i < kInjectedSize + kAppendedSize; i++)
		sExpected[i] = (uint8)(i ^ (i >> 8) ^ 0x5a);
	int32 usedBefore = used_clusters("tree.img");
	ASSERT_GT(usedBefore, 0);
	ASSERT_TRUE(fresh_copy("tree.img", "inject-none.img"));
	// A run without failures shows that the calls work and how many writes they take, which is the
	// number of cases below.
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
			// Up to the failing write the run is the same as the clean one, so that write must
			// really have happened. Without this check a case could pass without a failure.
			EXPECT_GE(result.failedWrites, 1);
			// A single failure must leave a trace: a result that differs from the clean run, or
			// another number of writes where the volume made up for it.
			EXPECT_FALSE(result.created
				&& result.first == (ssize_t)kInjectedSize
				&& result.second == (ssize_t)kAppendedSize && !andAfter
				&& result.writes == clean.writes);
			check_injected_file(copy, result, andAfter, usedBefore);
		}
	}
	test_clear_context();
}


namespace {

// Where the tests patch an entry: the entry found by name, or one of the
// long-name pieces before it.
struct EntryPatch {
	int32 before;			// pieces before the entry (0: the entry itself)
	uint32 offset;			// in the entry
	uint32 size;			// 1, 2 or 4; 0: no patch
	uint32 value;
	bool add;				// value is added to the byte that is there
};


void
apply_patch(TestImage& image, off_t entryOffset, const EntryPatch& patch,
	const char* fixture)
{
	if (patch.size == 0)
		return;
	// Pieces lie right before their entry, 32 bytes each, with sequence 1 nearest to it. So before
	// = 1 is "Long file nam" and before = 2 is "e.txt".
	off_t offset = entryOffset - 32 * patch.before + patch.offset;
	uint32 value = patch.value;
	if (patch.add) {
		uint8 byte;
		// The byte is taken from the fixture and raised, which gives a checksum that is surely
		// wrong without computing the right one. With size 1 a carry out of the byte is dropped.
		read_bytes(fixture, offset, &byte, 1);
		value += byte;
	}
	image.Disk().Patch(offset, &value, patch.size);
}


}	// namespace


// LONG/Long file name.txt has two pieces: "Long file nam" (sequence 1) and
// "e.txt" (0x42), which lies first on the disk.
TEST(FatNames, LongNamesBelongToTheEntryThatFollows)
{
	static const char* const kLong = "Long file name.txt";
	static const char* const kShort = "LONGFI~1.TXT";
	// Byte 0 of a piece is its sequence number, with 0x40 set in the piece that lies first; byte
	// 13 is the checksum of the 8.3 name. 0x43 claims three pieces where two exist. 0x41 makes the
	// nearest piece a complete name of 13 units, so "e.txt" is dropped. Changing a byte of the 8.3
	// name breaks the checksum of both pieces. 0xde00d83d puts the units d83d and de00 in place of
	// "Lo".
	static const struct {
		const char* what;
		EntryPatch patches[2];
		const char* name;
	} kCases[] = {
		{ "as mtools made it", { { 0, 0, 0 } }, kLong },
		{ "a piece with another checksum", { { 1, 13, 1, 1, true } },
			kShort },
		{ "pieces whose checksum is not the entry's",
			{ { 1, 13, 1, 1, true }, { 2, 13, 1, 1, true } }, kShort },
		{ "an entry renamed under its long name", { { 0, 1, 1, 'X' } },
			"LXNGFI~1.TXT" },
		{ "a first piece that claims three", { { 2, 0, 1, 0x43 } }, kShort },
		{ "pieces out of order", { { 1, 0, 1, 0x02 } }, kShort },
		{ "a first piece numbered 0", { { 2, 0, 1, 0x40 } }, kShort },
		{ "the first piece deleted", { { 2, 0, 1, 0xe5 } }, kShort },
		{ "the last piece deleted", { { 1, 0, 1, 0xe5 } }, kShort },
		{ "a piece that starts a name of its own", { { 1, 0, 1, 0x41 } },
			"Long file nam" },
		{ "a surrogate pair", { { 1, 1, 4, 0xde00d83d } },
			"\xf0\x9f\x98\x80ng file name.txt" },
		{ "a lone high surrogate", { { 1, 1, 2, 0xd800 } }, kShort },
		{ "a lone low surrogate", { { 1, 3, 2, 0xdc00 } }, kShort },
		{ "a slash", { { 1, 1, 2, '/' } }, kShort },
	};
	// The offset is found with an image of its own, so the patched ones start with nothing read.
	TestImage probe("names.img");
	off_t offset = entry_offset(probe, "LONG", kLong);
	ASSERT_GT(offset, 0);

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TestImage image("names.img");
		// Rows that fill just one of the two patches leave the other with size 0, which
		// apply_patch() skips.
		for (const EntryPatch& patch : kCases[i].patches)
			apply_patch(image, offset, patch, "names.img");
		EXPECT_STREQ(listing(image, "LONG"),
			format(".|..|%s", kCases[i].name));
		Node* node = image.Find(format("LONG/%s", kCases[i].name));
		EXPECT_TRUE(node != NULL);
		if (node != NULL) {
			// Whatever name it is listed by, it must be the same entry, known by its size of 10
			// bytes.
			EXPECT_EQ(node->Size(), 10);
			node->Release();
		}
		// A long name that was rejected for the listing must not work in a lookup either.
		if (strcmp(kCases[i].name, kLong) != 0)
			EXPECT_TRUE(image.Find(format("LONG/%s", kLong)) == NULL);
	}
	test_clear_context();
}


// DOTS holds ".", "..", SUB (with its own "." and "..") and INSIDE.TXT.
TEST(FatNames, ListsOnlyNamesThatFindTheirEntry)
{
	// Each row renames one entry by patching its 11 bytes and gives the listing that should
	// follow. Names that are empty, hold a slash, misuse "." or "..", or repeat an earlier name in
	// any letter case are left out, and the log says so. Names with code page 437 bytes are valid
	// and listed converted.
	static const struct {
		const char* what;
		const char* directory;	// patched, and listed
		const char* entry;		// patched
		const char* name;		// the 11 bytes it gets, or null
		uint8 attributes;		// 0: as it was
		const char* listed;
		bool logged;
	} kCases[] = {
		{ "nothing", "DOTS", "INSIDE.TXT", NULL, 0, ".|..|SUB|INSIDE.TXT",
			false },
		{ "a \".\" renamed to spaces", "DOTS/SUB", ".", "           ", 0,
			"..", true },
		{ "an entry renamed \"./\"", "DOTS", "SUB", "./         ", 0,
			".|..|INSIDE.TXT", true },
		{ "a file named \"..\"", "DOTS", "INSIDE.TXT", "..         ", 0,
			".|..|SUB", true },
		{ "a second \".\"", "DOTS", "INSIDE.TXT", ".          ", 0x10,
			".|..|SUB", true },
		{ "a file named as the directory before it", "DOTS", "INSIDE.TXT",
			"SUB        ", 0, ".|..|SUB", true },
		{ "the same name in other letters", "DOTS", "INSIDE.TXT",
			"sub        ", 0, ".|..|SUB", true },
		{ "code page 437 bytes", "DOTS", "INSIDE.TXT",
			"\x9a\x84\x81\xe1    TXT", 0,
			".|..|SUB|\xc3\x9c\xc3\xa4\xc3\xbc\xc3\x9f.TXT", false },
		{ "a first byte 0x05", "DOTS", "INSIDE.TXT", "\x05NSIDE  TXT", 0,
			".|..|SUB|\xcf\x83NSIDE.TXT", false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TestImage image("names.img");
		off_t offset = entry_offset(image, kCases[i].directory,
			kCases[i].entry);
		ASSERT_GT(offset, 0);
		if (kCases[i].name != NULL)
			image.Disk().Patch(offset, kCases[i].name, 11);
		// Byte 11 holds the attributes; 0x10 makes the file a directory, so that the second "." is
		// refused for its name and not for its kind.
		if (kCases[i].attributes != 0)
			image.Disk().PatchU8(offset + 11, kCases[i].attributes);
		// the volume that found the entry keeps its block as it was
		ASSERT_TRUE(image.Mount() != NULL);

		LogSince log;
		const char* listed = listing(image, kCases[i].directory);
		EXPECT_STREQ(listed, kCases[i].listed);
		EXPECT_EQ(log.Has("fat: entry "), kCases[i].logged);

		// every name listed finds an entry of its kind
		char names[256];
		// Copied because the loop cuts the text at each bar, and the lookups and the listing must
		// not share a buffer.
		strlcpy(names, listed, sizeof(names));
		for (char* name = names; name != NULL;) {
			char* bar = strchr(name, '|');
			if (bar != NULL)
				*bar = '\0';
			Node* node = image.Find(format("%s/%s", kCases[i].directory,
				name));
			EXPECT_TRUE(node != NULL);
			if (node != NULL) {
				// In these fixtures SUB and the dot names are directories and the rest are files.
				// A name that led to another entry of the same spelling could show by its type.
				EXPECT_EQ(node->Type(),
					strcmp(name, "SUB") == 0 || name[0] == '.'
						? S_IFDIR : S_IFREG);
				node->Release();
			}
			name = bar != NULL ? bar + 1 : NULL;
		}
	}
	test_clear_context();

	// mtools writes an 8.3 name of code page 437 bytes
	TestImage image("names.img");
	Node* node = image.Find("\xc3\x89T\xc3\x89.TXT");
	EXPECT_TRUE(node != NULL);
	if (node != NULL)
		node->Release();
}


// "Mixed Case Name.txt" has 3000 bytes in six clusters of 512.
TEST(FatRead, DamagedChainsEndTheRead)
{
	static const char* const kPath = "Mixed Case Name.txt";
	// Table values from kNext on stand for places in the chain, as the cluster numbers are known
	// only at run time: kNext + 1 becomes clusters[1]. 0 and kEnd are written as they are.
	static const uint32 kNext = 100;	// a link to the cluster of that index
	static const uint32 kEnd = 0x0ffffff8;
	// 3000 bytes need six clusters, so a chain of two is too short. A size of 2000 needs four, and
	// the two left over do no harm. The last two sizes ask for 8388600 and 4194304 clusters, more
	// than the volume has.
	static const struct {
		const char* what;
		int32 cluster;			// whose FAT entry is patched; -1: none
		uint32 link;			// kNext + index, or the value
		uint32 size;			// 0: as it was
		status_code status;
	} kCases[] = {
		{ "nothing", -1, 0, 0, STATUS_OK },
		{ "the first links to itself", 0, kNext + 0, 0, STATUS_BAD_DATA },
		{ "the last links to the first", 5, kNext + 0, 0, STATUS_BAD_DATA },
		{ "the fourth links to the second", 3, kNext + 1, 0,
			STATUS_BAD_DATA },
		{ "the chain ends after two", 1, kEnd, 0, STATUS_BAD_DATA },
		{ "the third links to a free cluster", 2, 0, 0, STATUS_BAD_DATA },
		{ "a chain longer than the size", -1, 0, 2000, STATUS_OK },
		{ "a size beyond the volume", -1, 0, 0xfffff000, STATUS_BAD_DATA },
		{ "2 GiB in one cluster linked to itself", 0, kNext + 0, 0x80000000,
			STATUS_BAD_DATA },
	};
	// a write that should be refused must not reach the fixture
	ASSERT_TRUE(fresh_copy("tree.img", "chains.img"));
	Geometry geometry;
	ASSERT_TRUE(read_geometry("chains.img", geometry));
	ssize_t size = read_host_file("tree/Mixed Case Name.txt", sExpected,
		sizeof(sExpected));
	ASSERT_EQ(size, 3000);
	uint32 clusters[8];
	off_t offset;
	{
		// Needed just for the chain and the offset of the entry; the cases open images of their
		// own, with no FAT block read before the patch.
		TestImage image("chains.img");
		ASSERT_EQ(chain_of("chains.img", cluster_of(image, "", kPath),
			clusters, 8), 6);
		offset = entry_offset(image, "", kPath);
		ASSERT_GT(offset, 0);
	}

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TestImage image("chains.img");
		if (kCases[i].cluster >= 0) {
			uint32 link = kCases[i].link >= kNext && kCases[i].link < kEnd
				? clusters[kCases[i].link - kNext] : kCases[i].link;
			image.Disk().PatchU32(geometry.FatEntry(0,
				clusters[kCases[i].cluster]), link);
		}
		if (kCases[i].size != 0)
			image.Disk().PatchU32(offset + 28, kCases[i].size);
		size_t expected = kCases[i].size != 0 ? kCases[i].size : 3000;

		Node* file = image.Find(kPath);
		ASSERT_TRUE(file != NULL);
		// A size the volume cannot hold is noticed when the file is opened, without a look at the
		// chain. Damage in the chain itself leaves Open() successful and shows in the first read
		// or write.
		bool beyondVolume = (expected + 511) / 512 > geometry.totalClusters;
		LogSince log;
		void* cookie;
		status_code opened = file->Open(&cookie, O_RDONLY);
		EXPECT_EQ(opened, beyondVolume ? STATUS_BAD_DATA : STATUS_OK);
		if (opened == STATUS_OK)
			file->Close(cookie);
		ssize_t read = file->ReadAt(NULL, 0, sRead, sizeof(sRead));
		if (kCases[i].status == STATUS_OK) {
			EXPECT_EQ(read, (ssize_t)expected);
			EXPECT_MEMEQ(sRead, sExpected, expected);
		} else {
			EXPECT_EQ(read, kCases[i].status);
			// The write would stay within the file and need no new cluster, yet it is refused as
			// well: on a damaged chain its target could belong to another file.
			EXPECT_EQ(file->WriteAt(NULL, 0, "x", 1), kCases[i].status);
			EXPECT_EQ(image.Disk().Writes(), 0);
			EXPECT_TRUE(log.Has("fat: "));
		}
		if (beyondVolume)
			EXPECT_TRUE(log.Has("the volume has"));
		file->Release();
	}
	test_clear_context();
}


TEST(FatTime, StampsWhatATimeStampHolds)
{
	// The date is the years since 1980 << 9 | month << 5 | day, the time hours << 11 | minutes <<
	// 5 | seconds / 2. The last valid day gives 127 << 9 | 12 << 5 | 31 = 0xff9f. Second 59 is
	// stored as 29 with 100 hundredths for the odd second, and 99 more make 199. 2000 was a leap
	// year and 2100 is none; 1979 and 2108 lie just outside the range.
	static const struct {
		platform_time time;
		bool valid;
		uint16 date;
		uint16 dayTime;
		uint8 hundredths;
	} kCases[] = {
		{ { 1980, 1, 1, 0, 0, 0, 0 }, true, 0x0021, 0, 0 },
		{ { 2107, 12, 31, 23, 59, 58, 0 }, true, 0xff9f, 0xbf7d, 0 },
		{ { 2026, 12, 20, 20, 13, 59, 999999999 }, true,
			46 << 9 | 12 << 5 | 20, 20 << 11 | 13 << 5 | 29, 199 },
		{ { 2024, 2, 29, 12, 0, 1, 250000000 }, true, 44 << 9 | 2 << 5 | 29,
			12 << 11, 125 },
		{ { 2000, 2, 29, 0, 0, 0, 0 }, true, 20 << 9 | 2 << 5 | 29, 0, 0 },
		{ { 2023, 2, 29, 0, 0, 0, 0 }, false },
		{ { 2100, 2, 29, 0, 0, 0, 0 }, false },
		{ { 2023, 4, 31, 0, 0, 0, 0 }, false },
		{ { 1979, 12, 31, 23, 59, 59, 0 }, false },
		{ { 2108, 1, 1, 0, 0, 0, 0 }, false },
		{ { 2023, 0, 1, 0, 0, 0, 0 }, false },
		{ { 2023, 13, 1, 0, 0, 0, 0 }, false },
		{ { 2023, 1, 0, 0, 0, 0, 0 }, false },
		{ { 2023, 1, 1, 24, 0, 0, 0 }, false },
		{ { 2023, 1, 1, 0, 60, 0, 0 }, false },
		{ { 2023, 1, 1, 0, 0, 60, 0 }, false },
		{ { 2023, 1, 1, 0, 0, 0, 1000000000 }, false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const platform_time& time = kCases[i].time;
		test_set_context("%04u-%02u-%02u %02u:%02u:%02u.%09u",
			(unsigned)time.year, time.month, time.day, time.hour, time.minute,
			time.second, (unsigned)time.nanosecond);
		// Preset with values other than 0, so that a field the call left alone does not pass for
		// an expected 0.
		FATFS::time_stamp stamp = { 1, 2, 3 };
		EXPECT_EQ(FATFS::make_time_stamp(time, stamp), kCases[i].valid);
		if (!kCases[i].valid)
			continue;
		EXPECT_EQ(stamp.date, kCases[i].date);
		EXPECT_EQ(stamp.time, kCases[i].dayTime);
		EXPECT_EQ(stamp.hundredths, kCases[i].hundredths);
	}
	test_clear_context();
}
