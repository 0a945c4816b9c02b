// Mounting tar volumes: where the archive is found, the size limit, the
// checks every header passes, the tree the entries make, the lines a
// refused archive leaves in the log, and what a mount gives back.

#include "tar_archive.h"

namespace {

// The largest archive built here is 9 MiB plus one block, 9437696 bytes, so 10 MiB hold it.
const size_t kTarCapacity = 10 * 1024 * 1024;
// The extra half mebibyte is room for what an image has besides the archive's own bytes: the gzip
// wrapping and the space in front of a member that starts at an offset.
const size_t kImageCapacity = kTarCapacity + 512 * 1024;
uint8 sTar[kTarCapacity];
uint8 sImage[kImageCapacity];
uint8 sData[4096];


// Each writer works on the same sTar, so starting an archive gives up the previous one. Build the
// image before starting the next archive.
TarWriter
start_archive()
{
	memory_tree_reset_vfs();
	return TarWriter(sTar, sizeof(sTar));
}


// Returns the length of the whole image, including what lies in front of the member when offset is
// not 0. The image replaces the last one in sImage, so a test must be done with an earlier mount's
// files before it calls this again.
size_t
image_of(const TarWriter& tar, size_t offset = 0)
{
	return make_image(tar, sImage, sizeof(sImage), offset);
}


// Reads the file at the path of the mounted image and compares it.
bool
has_file(const MountedImage& mounted, const char* path, const char* contents)
{
	Node* node = mounted.Find(path);
	if (node == NULL)
		return false;
	// The buffer has to be longer than the expected contents. A file with extra bytes at its end
	// then reads as more than strlen(contents) and fails the comparison, for instance 5 bytes
	// where "data" has 4.
	char buffer[256];
	ssize_t bytes = node->ReadAt(NULL, 0, buffer, sizeof(buffer));
	// The length is compared before memcmp() runs, so a negative result of ReadAt() never becomes
	// a huge byte count.
	bool same = S_ISREG(node->Type()) && bytes == (ssize_t)strlen(contents)
		&& memcmp(buffer, contents, bytes) == 0;
	node->Release();
	return same;
}


const char*
list_at(const MountedImage& mounted, const char* path)
{
	Node* node = mounted.Find(path);
	// The list is made while the reference is still held, because the release may destroy the
	// directory. The path may also name nothing, in which case NULL goes through as_directory()
	// into list_of().
	const char* list = list_of(as_directory(node));
	if (node != NULL)
		node->Release();
	return list;
}


TEST(TarVolume, IsFoundAtTheStartOrAtTheAlternativeOffsetOnly)
{
	// The refused offsets lie close to the two accepted ones, or in front of them by the 2048
	// bytes of a first read. A loader that searched for the gzip magic, instead of trying two
	// fixed places, would mount some of them.
	static const struct {
		size_t offset;
		bool mounts;
	} kCases[] = {
		{ 0, true },
		{ kAlternativeOffset, true },
		{ 512, false },
		{ 2048, false },
		{ kAlternativeOffset - 2048, false },
		{ kAlternativeOffset + 512, false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("offset %zu", kCases[i].offset);
		TarWriter tar = start_archive();
		tar.AddFile("system/kernel", "kernel image");
		tar.End();
		MountedImage mounted(sImage, image_of(tar, kCases[i].offset));
		EXPECT_EQ(mounted.Status(), kCases[i].mounts ? STATUS_OK : STATUS_ERROR);
		EXPECT_EQ(has_file(mounted, "system/kernel", "kernel image"),
			kCases[i].mounts);
	}
}


TEST(TarVolume, TriesTheAlternativeOffsetAfterADamagedMemberAtTheStart)
{
	TarWriter tar = start_archive();
	tar.AddFile("kernel", "from the second member");
	tar.End();
	size_t size = image_of(tar, kAlternativeOffset);
	// a gzip header whose deflate data uses the reserved block type
	const uint8 kDamaged[] = { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0x07, 0 };
	// Only the first bytes of the image are overwritten. The good member at kAlternativeOffset
	// stays whole, so the first attempt gets past the gzip header and fails in the data, and the
	// second one must start over from a fresh state.
	memcpy(sImage, kDamaged, sizeof(kDamaged));

	// The count is taken before the mount, and the inner block ends the mount before the last
	// check. One region while mounted shows that the failed attempt left none behind, and none
	// afterwards that unmounting deletes it.
	int32 regions = region_count();
	{
		MountedImage mounted(sImage, size);
		EXPECT_EQ(mounted.Status(), STATUS_OK);
		EXPECT_TRUE(has_file(mounted, "kernel", "from the second member"));
		// both attempts share one region
		EXPECT_EQ(region_count(), regions + 1);
	}
	EXPECT_EQ(region_count(), regions);
}


TEST(TarVolume, RefusesWhatIsNoCompleteGzipMember)
{
	TarWriter tar = start_archive();
	tar.AddFile("kernel", "kernel image");
	tar.End();
	// The length is needed for the last case, which cuts off 9 bytes. A gzip member ends in 8
	// bytes of checksum and length, so the ninth takes away a byte of the deflate data as well and
	// the stream itself is incomplete.
	size_t member = image_of(tar);

	static const uint8 kHeaderOnly[] = { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3 };
	static const uint8 kReservedBlockType[] = { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0,
		0, 3, 0x07, 0 };
	static const uint8 kNotGzip[] = { 0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 3, 1, 0,
		0, 0xff, 0xff };
	// The first half takes a copy of the good member and the second half stays zero, 32768 bytes
	// each. The assertion below keeps the copy from running into the zeros.
	static uint8 sCopy[64 * 1024];
	const struct {
		const char* name;
		const uint8* data;
		size_t size;
	} kCases[] = {
		{ "an empty partition", sCopy, 0 },
		{ "zeros", sCopy + sizeof(sCopy) / 2, sizeof(sCopy) / 2 },
		{ "a header without data", kHeaderOnly, sizeof(kHeaderOnly) },
		{ "a reserved block type", kReservedBlockType,
			sizeof(kReservedBlockType) },
		{ "another magic", kNotGzip, sizeof(kNotGzip) },
		{ "a member cut before its end", sCopy, member - 9 },
	};
	ASSERT_LT(member, sizeof(sCopy) / 2);
	memcpy(sCopy, sImage, member);
	memset(sCopy + sizeof(sCopy) / 2, 0, sizeof(sCopy) / 2);

	int32 regions = region_count();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		// Init() tells what is wrong with the data, but the mount tries both offsets and reports
		// plain STATUS_ERROR. Both are checked on the same bytes, and the region count is compared
		// while the failed mount object still exists.
		EXPECT_EQ(init_status(kCases[i].data, kCases[i].size), STATUS_BAD_DATA);
		MountedImage mounted(kCases[i].data, kCases[i].size);
		EXPECT_EQ(mounted.Status(), STATUS_ERROR);
		EXPECT_EQ(mounted.Root(), (Directory*)NULL);
		EXPECT_EQ(region_count(), regions);
	}
}


TEST(TarVolume, HoldsArchivesOfUpToNineMebibytes)
{
	const size_t kLimit = 9 * 1024 * 1024;
	static const struct {
		size_t archiveSize;
		status_code status;
	} kCases[] = {
		{ kLimit, STATUS_OK },
		{ kLimit + kTarBlockSize, STATUS_BAD_DATA },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%zu bytes", kCases[i].archiveSize);
		TarWriter tar = start_archive();
		// header, data and the two end blocks make up the archive
		size_t dataSize = kCases[i].archiveSize - 3 * kTarBlockSize;
		static uint8 sBig[kTarCapacity];
		// The factor 7 alone repeats every 256 bytes. Adding j / 4096 shifts the pattern by one in
		// each 4 KiB piece, so data that ended up one piece too early or too late would not
		// compare equal.
		for (size_t j = 0; j < dataSize; j++)
			sBig[j] = (uint8)(j * 7 + j / 4096);
		ASSERT_NE(tar.Add("big", '0', sBig, dataSize), (tar_header*)NULL);
		ASSERT_TRUE(tar.End());
		// At the limit the data take 9437184 - 1536 = 9435648 bytes, exactly 18429 blocks. No
		// padding is needed, so the archive hits the wanted size to the byte. The second case is
		// one block larger, the smallest step an archive of whole blocks can take.
		ASSERT_EQ(tar.Size(), kCases[i].archiveSize);
		size_t size = image_of(tar);
		// A size of 0 would describe an empty partition, which is refused with the same
		// STATUS_BAD_DATA and would hide that the image was never made.
		ASSERT_GT(size, 0);

		// The mark has to be set before Init(), so that only lines of this attempt count. Without
		// the check for room, a full log would look like a missing message.
		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		EXPECT_EQ(init_status(sImage, size), kCases[i].status);
		if (kCases[i].status != STATUS_OK) {
			EXPECT_TRUE(log.Contains("tarfs: didn't read whole block: "));
			continue;
		}
		MountedImage mounted(sImage, size);
		Node* big = mounted.Find("big");
		ASSERT_NE(big, (Node*)NULL);
		EXPECT_EQ(big->Size(), (off_t)dataSize);
		uint8 tail[600];
		// Asks for 600 bytes from 500 before the end. The read must stop at the end of the file
		// and return 500, and not run on into the end blocks of the archive.
		EXPECT_EQ(big->ReadAt(NULL, dataSize - 500, tail, sizeof(tail)), 500);
		EXPECT_MEMEQ(tail, sBig + dataSize - 500, 500);
		big->Release();
	}
}


TEST(TarVolume, SkipsTheOptionalPartsOfTheGzipHeader)
{
	// The limit cases add up as 10 bytes of fixed header, 2 bytes for the length of the extra
	// field, and the field. With 2035 that makes 2047 and leaves one byte of data in the first
	// 2048; with 2036 it makes 2048 and leaves none.
	static const struct {
		const char* name;
		GzipHeaderParts parts;
		bool mounts;
	} kCases[] = {
		{ "none", { 0, 0, NULL, NULL }, true },
		{ "extra field", { kGzipExtra, 300, NULL, NULL }, true },
		{ "name", { kGzipName, 0, "archive.tar", NULL }, true },
		{ "comment", { kGzipComment, 0, NULL, "made for a test" }, true },
		{ "header CRC", { kGzipHeaderCRC, 0, NULL, NULL }, true },
		{ "all parts", { kGzipExtra | kGzipName | kGzipComment
			| kGzipHeaderCRC, 17, "archive.tar", "comment" }, true },
		// the header must end before the first 2048 bytes read do
		{ "header of 2047 bytes", { kGzipExtra, 2035, NULL, NULL }, true },
		{ "header of 2048 bytes", { kGzipExtra, 2036, NULL, NULL }, false },
		{ "extra field past the piece", { kGzipExtra, 4000, NULL, NULL },
			false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		TarWriter tar = start_archive();
		tar.AddFile("kernel", "kernel image");
		tar.End();
		size_t size = make_image(tar, sImage, sizeof(sImage), 0,
			kCases[i].parts);
		MountedImage mounted(sImage, size);
		EXPECT_EQ(mounted.Status(), kCases[i].mounts ? STATUS_OK : STATUS_ERROR);
		EXPECT_EQ(has_file(mounted, "kernel", "kernel image"),
			kCases[i].mounts);
	}
}


TEST(TarVolume, MakesTheDirectoriesOfAPathAndReusesThem)
{
	// The first file makes "boot" and "boot/system" before any entry names them. The later entries
	// for "boot/" and "./" must find the existing directories, or the lists below would show a
	// name twice. The lists keep the order in which the names were first made, which is why
	// "system" comes before "home".
	TarWriter tar = start_archive();
	tar.AddFile("boot/system/kernel", "kernel image");
	tar.AddDirectory("boot/");
	tar.AddDirectory("boot/home/");
	tar.AddFile("./boot/system/modules", "module list");
	tar.AddDirectory("./");
	tar.End();
	MountedImage mounted(sImage, image_of(tar));
	ASSERT_EQ(mounted.Status(), STATUS_OK);

	EXPECT_STREQ(list_of(mounted.Root()), "boot");
	EXPECT_STREQ(list_at(mounted, "boot"), "system,home");
	EXPECT_STREQ(list_at(mounted, "boot/system"), "kernel,modules");
	EXPECT_STREQ(list_at(mounted, "boot/home"), "");
	EXPECT_TRUE(has_file(mounted, "boot/system/kernel", "kernel image"));
	EXPECT_TRUE(has_file(mounted, "boot/system/modules", "module list"));
}


// What the archive holds after "first", a file of one data block (so that
// the next header is block 2), and what becomes of it.
struct EntryCase {
	const char* name;
	// Adds the entries only; the caller writes the end blocks. The type is a plain function
	// pointer, so the lambdas in the tables cannot capture anything.
	void (*add)(TarWriter& tar);
	status_code status;		// of Init
	const char* logged;		// null: nothing to look for
	const char* path;		// a file that holds "data" when it mounted
};


// Each image is used twice, first by Init() alone for the exact status and the log line, then by a
// full mount for the result a caller sees. The log is searched between the two, because mounting a
// refused image may write the same line again.
void
check_entry_cases(const EntryCase* cases, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		const EntryCase& entry = cases[i];
		test_set_context("%s", entry.name);
		TarWriter tar = start_archive();
		memset(sData, 'f', 500);
		tar.Add("first", '0', sData, 500);
		entry.add(tar);
		tar.End();
		size_t size = image_of(tar);

		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		EXPECT_EQ(init_status(sImage, size), entry.status);
		if (entry.logged != NULL)
			EXPECT_TRUE(log.Contains(entry.logged));

		MountedImage mounted(sImage, size);
		// The mount does not pass on the reason: STATUS_BAD_DATA or STATUS_IS_A_DIRECTORY from
		// Init() becomes STATUS_ERROR here.
		EXPECT_EQ(mounted.Status(),
			entry.status == STATUS_OK ? STATUS_OK : STATUS_ERROR);
		if (entry.path != NULL)
			EXPECT_TRUE(has_file(mounted, entry.path, "data"));
	}
}


// Returns the header inside the archive buffer, so a case can damage one field in place. Unless
// the checksum is what the case is about, it must be made right again afterwards, or the checksum
// test would refuse the header first.
tar_header*
add_second(TarWriter& tar)
{
	return tar.AddFile("second", "data");
}


TEST(TarVolume, ChecksEveryHeaderBeforeUsingIt)
{
	static const EntryCase kCases[] = {
		{ "a sound header",
			[](TarWriter& tar) { add_second(tar); },
			STATUS_OK, NULL, "second" },
		{ "another magic",
			[](TarWriter& tar) {
				tar_header* header = add_second(tar);
				header->magic[4] = 'X';
				seal_header(header);
			},
			STATUS_BAD_DATA, "Bad tar header magic in block 2.\n", NULL },
		{ "the old form of the magic",
			[](TarWriter& tar) {
				tar_header* header = add_second(tar);
				// Eight bytes with the NUL, which is more than the magic itself: in this form the
				// string runs on through the version field behind it.
				memcpy(header->magic, "ustar  ", 8);
				seal_header(header);
			},
			STATUS_OK, NULL, "second" },
		{ "a checksum one off",
			[](TarWriter& tar) { add_second(tar)->checksum[5]++; },
			STATUS_BAD_DATA, "tarfs: bad header checksum in block 2.\n",
			NULL },
		{ "a checksum that is no number",
			[](TarWriter& tar) { add_second(tar)->checksum[0] = 'x'; },
			STATUS_BAD_DATA, "tarfs: bad header checksum in block 2.\n",
			NULL },
		{ "a signed checksum",
			[](TarWriter& tar) {
				tar_header* header = add_second(tar);
				header->user_name[0] = (char)0xe9;
				seal_header(header);
				// the sum with the byte as -23 instead of 233
				uint32 sum = 0;
				// Bytes 148 to 155 are the checksum field, which counts as spaces in its own sum.
				// The one byte above 127 adds -23 instead of 233, so this sum is 256 below the one
				// seal_header() stored, and the header must be accepted with either.
				for (size_t i = 0; i < kTarBlockSize; i++) {
					sum += i >= 148 && i < 156
						? ' ' : (int8)((const uint8*)header)[i];
				}
				write_octal(header->checksum, 7, sum);
			},
			STATUS_OK, NULL, "second" },
		{ "a size with a letter",
			[](TarWriter& tar) {
				// The ten digits before the letter read as 4, the true size. The entry must be
				// refused all the same, not taken with the part that could be read.
				set_size_field(add_second(tar), "0000000004x");
			},
			STATUS_BAD_DATA, "tarfs: bad size in block 2.\n", NULL },
		{ "a negative size",
			[](TarWriter& tar) { set_size_field(add_second(tar), "-4"); },
			STATUS_BAD_DATA, "tarfs: bad size in block 2.\n", NULL },
		{ "digits after a space",
			[](TarWriter& tar) { set_size_field(add_second(tar), "0 4"); },
			STATUS_BAD_DATA, "tarfs: bad size in block 2.\n", NULL },
		{ "a size in base 256",
			[](TarWriter& tar) {
				tar_header* header = add_second(tar);
				memset(header->size, 0, sizeof(header->size));
				// The high bit in the first byte marks a binary number, here a correct 4. The form
				// is refused, not misread as octal digits.
				header->size[0] = (char)0x80;
				header->size[11] = 4;
				seal_header(header);
			},
			STATUS_BAD_DATA, "tarfs: bad size in block 2.\n", NULL },
		{ "leading spaces",
			[](TarWriter& tar) {
				set_size_field(add_second(tar), "          4");
			},
			STATUS_OK, NULL, "second" },
		// the type '0' that follows is no digit of the size
		{ "digits that fill the field",
			[](TarWriter& tar) {
				// Twelve digits leave no terminator in the field. Reading on into the type '0'
				// would give octal 40, which is 32 bytes, and the comparison with "data" would
				// fail.
				set_size_field(add_second(tar), "000000000004");
			},
			STATUS_OK, NULL, "second" },
		{ "data past the end of the archive",
			[](TarWriter& tar) {
				// This is 8589934591, the largest number of 11 octal digits and more than 32 bits
				// hold. An end position computed in 32 bits could wrap around and seem to lie
				// inside the archive.
				set_size_field(add_second(tar), "77777777777");
			},
			STATUS_BAD_DATA,
			"tarfs: the data of block 2 reaches past the end of the archive.\n",
			NULL },
		{ "data one byte past the end",
			[](TarWriter& tar) {
				tar_header* header = add_second(tar);
				// this block, its data block and the two end blocks
				write_octal(header->size, sizeof(header->size),
					3 * kTarBlockSize + 1);
				seal_header(header);
			},
			STATUS_BAD_DATA,
			"tarfs: the data of block 2 reaches past the end of the archive.\n",
			NULL },
		{ "data up to the end",
			[](TarWriter& tar) {
				// The archive has 6 blocks, 3072 bytes, and the data of block 2 begin at 1536.
				// That leaves 1536 bytes, so this size just fits, while the case before asks for
				// 1537. The end blocks become file data here, and the walk stops because the
				// archive is used up.
				tar_header* header = add_second(tar);
				write_octal(header->size, sizeof(header->size),
					3 * kTarBlockSize);
				seal_header(header);
			},
			STATUS_OK, NULL, NULL },
	};
	check_entry_cases(kCases, TEST_CASE_COUNT(kCases));
}


TEST(TarVolume, RefusesHardLinksLongNamesAndOtherTypes)
{
	static const char kTypes[] = { '1', '3', '4', '6', '7', 'K', 'L', 'x', 'g',
		'S', 'V', 'M', 'D', '\n', (char)0xff };
	for (size_t i = 0; i < sizeof(kTypes); i++) {
		test_set_context("type %d", kTypes[i]);
		TarWriter tar = start_archive();
		tar.AddFile("kernel", "kernel image");
		tar.Add("other", kTypes[i], NULL, 0, "kernel");
		tar.End();

		char line[64];
		// Made unsigned before printing, since char may be signed: 0xff has to appear as 255 and
		// not as -1. Types outside the printable ASCII range show as '?', so the newline gives "10
		// ('?')".
		uint8 type = kTypes[i];
		snprintf(line, sizeof(line), "tarfs: unsupported file type: %d ('%c')\n",
			type, type >= 0x20 && type < 0x7f ? type : '?');
		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		EXPECT_EQ(init_status(sImage, image_of(tar)), STATUS_ERROR);
		EXPECT_TRUE(log.Contains(line));
	}

	// With 110 characters the name is longer than the 100-byte name field. It is static so that
	// the lambda below can use it without a capture.
	static const char kLongName[] = "system/add-ons/kernel/drivers/a-name-"
		"that-is-long-enough-to-need-more-than-the-hundred-bytes-of-the-name"
		"-field";
	static const EntryCase kCases[] = {
		{ "a hard link",
			[](TarWriter& tar) { tar.Add("hard", '1', NULL, 0, "first"); },
			STATUS_ERROR, "tarfs: unsupported file type: 49 ('1')\n", NULL },
		{ "a long name of the other form",
			[](TarWriter& tar) {
				tar.Add("././@LongLink", 'L', kLongName, sizeof(kLongName));
				tar.AddFile(kLongName, "data");
			},
			STATUS_ERROR, "tarfs: unsupported file type: 76 ('L')\n", NULL },
		{ "a long name in the prefix field",
			[](TarWriter& tar) {
				// With this magic the path is the prefix, a slash and the name,
				// "system/add-ons/a-name". Ignoring the prefix would put the file in the root
				// under a wrong path, so the archive is refused.
				tar_header* header = tar.AddFile("a-name", "data");
				copy_field(header->prefix, sizeof(header->prefix),
					"system/add-ons");
				seal_header(header);
			},
			STATUS_ERROR, "tarfs: unsupported long name in block 2.\n", NULL },
		// where the old form keeps times, not a part of the name
		{ "the prefix field of the old form",
			[](TarWriter& tar) {
				tar_header* header = tar.AddFile("second", "data");
				memcpy(header->magic, "ustar  ", 8);
				copy_field(header->prefix, sizeof(header->prefix),
					"14371055433");
				seal_header(header);
			},
			STATUS_OK, NULL, "second" },
	};
	check_entry_cases(kCases, TEST_CASE_COUNT(kCases));
}


TEST(TarVolume, RefusesPathsThatNameNoEntry)
{
	// What counts is whether the way ever leaves the root, not whether it contains "..".
	// "a/../second" goes down one level and back and is accepted; "a/../../second" takes one more
	// step up and is refused, though a file name follows.
	static const EntryCase kCases[] = {
		{ "an empty file name",
			[](TarWriter& tar) { tar.AddFile("", "data"); },
			STATUS_BAD_DATA, "tarfs: cannot add the entry of block 2: ", NULL },
		{ "a file name ending in a slash",
			[](TarWriter& tar) { tar.AddFile("dir/", "data"); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a file named \".\"",
			[](TarWriter& tar) { tar.AddFile("dir/.", "data"); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a file named \"..\"",
			[](TarWriter& tar) { tar.AddFile("..", "data"); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a file above the root",
			[](TarWriter& tar) { tar.AddFile("../second", "data"); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a file above the root on a longer way",
			[](TarWriter& tar) { tar.AddFile("a/../../second", "data"); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a directory above the root",
			[](TarWriter& tar) { tar.AddDirectory("a/../../"); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a link without a target",
			[](TarWriter& tar) { tar.AddLink("link", ""); },
			STATUS_BAD_DATA, NULL, NULL },
		{ "a way through the parent",
			[](TarWriter& tar) { tar.AddFile("a/../second", "data"); },
			STATUS_OK, NULL, "second" },
		{ "an absolute path",
			[](TarWriter& tar) { tar.AddFile("/a/second", "data"); },
			STATUS_OK, NULL, "a/second" },
		{ "runs of slashes",
			[](TarWriter& tar) { tar.AddFile("a//b///second", "data"); },
			STATUS_OK, NULL, "a/b/second" },
		{ "a directory entry for the root",
			[](TarWriter& tar) {
				// A directory entry may come out as the root itself, which exists already, so
				// there is nothing to add. A file with the same empty path is refused above
				// because it has no name to be listed under.
				tar.AddDirectory("/");
				tar.AddDirectory("");
				tar.AddFile("./second", "data");
			},
			STATUS_OK, NULL, "second" },
		// 100 characters without a NUL: the mode field is not a part of it
		{ "a name that fills its field",
			[](TarWriter& tar) {
				tar.AddFile("dir/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
					"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaz", "data");
			},
			STATUS_OK, NULL, "dir/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
				"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaz" },
	};
	check_entry_cases(kCases, TEST_CASE_COUNT(kCases));
}


// A directory and a file of the same path are refused whichever comes
// first, so that no path is listed twice.
TEST(TarVolume, RefusesADirectoryAndAFileOfOnePath)
{
	static const EntryCase kCases[] = {
		{ "a directory entry where a file is",
			[](TarWriter& tar) { tar.AddDirectory("first/"); },
			STATUS_ERROR, "tarfs: cannot add the entry of block 2: "
				"a file is in the way of a directory.", NULL },
		{ "a directory of a path where a file is",
			[](TarWriter& tar) { tar.AddFile("first/second", "data"); },
			STATUS_ERROR, NULL, NULL },
		{ "a directory where a link is",
			[](TarWriter& tar) {
				tar.AddLink("link", "first");
				tar.AddDirectory("link/dir/");
			},
			STATUS_ERROR, NULL, NULL },
		{ "a file where a directory entry is",
			[](TarWriter& tar) {
				// The directory entry has no data and takes up block 2 alone, so the header of the
				// file is block 3.
				tar.AddDirectory("a/");
				tar.AddFile("a", "file");
			},
			STATUS_IS_A_DIRECTORY, "tarfs: cannot add the entry of block 3: "
				"a directory is in the way of a file.", NULL },
		{ "a file where the directory of a path is",
			[](TarWriter& tar) {
				// Here "a" has no entry of its own and exists only as part of a path. It blocks a
				// file just as a directory entry does.
				tar.AddFile("a/second", "data");
				tar.AddFile("a", "file");
			},
			STATUS_IS_A_DIRECTORY, NULL, NULL },
		{ "a link where a directory is",
			[](TarWriter& tar) {
				tar.AddDirectory("a/");
				tar.AddLink("./a", "first");
			},
			STATUS_IS_A_DIRECTORY, NULL, NULL },
	};
	check_entry_cases(kCases, TEST_CASE_COUNT(kCases));
}


// A later file or link of a path replaces the earlier one in its place, as
// extracting the archive (or appending newer copies to it) does.
TEST(TarVolume, LaterFilesAndLinksReplaceEarlierOnes)
{
	// The replacement keeps the position of the first copy: "b" stays in front of "c" although its
	// last version comes after it.
	static const struct {
		const char* what;
		void (*add)(TarWriter& tar);
		const char* listing;		// of the root, then of "dir"
		const char* link;			// the text of "dir/b", or null for a file
	} kCases[] = {
		{ "a file twice",
			[](TarWriter& tar) {
				tar.AddFile("dir/b", "old");
				tar.AddFile("dir/c", "c");
				tar.AddFile("dir/b", "data");
			}, "dir;b,c", NULL },
		{ "a file three times, by other ways",
			[](TarWriter& tar) {
				tar.AddFile("dir/b", "old");
				tar.AddFile("./dir//b", "older");
				// The way through "x" makes that directory even though the path leaves it at once,
				// so the root lists "x" as well.
				tar.AddFile("x/../dir/b", "data");
			}, "dir,x;b", NULL },
		{ "a file where a link was",
			[](TarWriter& tar) {
				tar.AddLink("dir/b", "elsewhere");
				tar.AddFile("dir/b", "data");
			}, "dir;b", NULL },
		{ "a link where a file was",
			[](TarWriter& tar) {
				tar.AddFile("dir/a", "data");
				tar.AddFile("dir/b", "old");
				tar.AddLink("dir/b", "a");
			}, "dir;a,b", "a" },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TarWriter tar = start_archive();
		kCases[i].add(tar);
		tar.End();
		MountedImage mounted(sImage, image_of(tar));
		ASSERT_EQ(mounted.Status(), STATUS_OK);

		char listing[256];
		// The first list is copied out before list_at() calls list_of() again, so the test does
		// not depend on the two results having separate storage.
		strlcpy(listing, list_of(mounted.Root()), sizeof(listing));
		strlcat(listing, ";", sizeof(listing));
		strlcat(listing, list_at(mounted, "dir"), sizeof(listing));
		EXPECT_STREQ(listing, kCases[i].listing);
		// through a link, the file it names
		EXPECT_TRUE(has_file(mounted, "dir/b", "data"));
		Node* dir = mounted.Find("dir");
		ASSERT_TRUE(as_directory(dir) != NULL);
		// Find() follows a link to its file, so the check above cannot tell the two apart. This
		// lookup returns the link itself. The node has a reference of its own and stays valid
		// after the directory is released.
		Node* b = as_directory(dir)->LookupDontTraverse("b");
		dir->Release();
		ASSERT_TRUE(b != NULL);
		EXPECT_EQ(S_ISLNK(b->Type()), kCases[i].link != NULL);
		if (kCases[i].link != NULL) {
			char text[32];
			EXPECT_EQ(b->ReadLink(text, sizeof(text)), STATUS_OK);
			EXPECT_STREQ(text, kCases[i].link);
		}
		b->Release();
	}
	test_clear_context();
}


TEST(TarVolume, EndsAtTheFirstBlockOfZeros)
{
	// The second file is complete and has its own end blocks, so only the zeros in front of it can
	// keep it out of the list.
	TarWriter tar = start_archive();
	tar.AddFile("before", "data");
	tar.End();
	tar.AddFile("after", "data");
	tar.End();
	MountedImage mounted(sImage, image_of(tar));
	ASSERT_EQ(mounted.Status(), STATUS_OK);
	EXPECT_STREQ(list_of(mounted.Root()), "before");

	// without end blocks the walk ends with the archive, and a partial
	// block at its end is no header
	tar = start_archive();
	tar.AddFile("only", "data");
	// These 300 bytes carry no tar magic. If they were taken for a header, the mount would fail,
	// so a successful one shows that the walk needs a full block.
	memset(sTar + tar.Size(), 'u', 300);
	tar.SetSize(tar.Size() + 300);
	MountedImage unterminated(sImage, image_of(tar));
	ASSERT_EQ(unterminated.Status(), STATUS_OK);
	EXPECT_STREQ(list_of(unterminated.Root()), "only");

	tar = start_archive();
	tar.End();
	// An archive of nothing but end blocks is sound and mounts with an empty root, unlike an empty
	// partition, which has no gzip member at all.
	MountedImage empty(sImage, image_of(tar));
	ASSERT_EQ(empty.Status(), STATUS_OK);
	EXPECT_TRUE(empty.Root()->IsEmpty());
}


TEST(TarVolume, GivesBackTheRegionAndTheHeap)
{
	static const EntryCase kCases[] = {
		{ "a mounted archive",
			[](TarWriter& tar) {
				tar.AddFile("a/b/c", "data");
				tar.AddLink("a/link", "b/c");
			},
			STATUS_OK, NULL, NULL },
		{ "a refused archive with entries made",
			[](TarWriter& tar) {
				tar.AddFile("a/b/c", "data");
				// The hard link comes after "a/b/c", so two directories and a file exist when the
				// archive is refused, and all of them have to be freed again.
				tar.Add("a/hard", '1', NULL, 0, "a/b/c");
			},
			STATUS_ERROR, NULL, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		TarWriter tar = start_archive();
		kCases[i].add(tar);
		tar.End();
		size_t size = image_of(tar);

		// Set up before the counts are taken and destroyed after they are compared, so whatever
		// the partition itself allocates does not disturb the balance.
		MemoryPartition partition(sImage, size);
		int32 regions = region_count();
		int available = heap_available();
		Directory* root = NULL;
		status_code status = tarfs_get_file_system(partition.Get(), &root);
		EXPECT_EQ(status, kCases[i].status);
		// A refused archive must leave root at NULL. For a mounted one this drops the last
		// reference, as the 1 tells, and with it the whole volume has to go before the counts
		// below are compared.
		if (root != NULL)
			EXPECT_EQ(root->Release(), 1);
		EXPECT_EQ(region_count(), regions);
		EXPECT_EQ(heap_available(), available);
	}
}


TEST(TarVolume, MountsThroughThePartitionScanner)
{
	EXPECT_STREQ(gTarFileSystemModule.module_name, "file_systems/tarfs/v1");
	EXPECT_STREQ(gTarFileSystemModule.pretty_name, "TAR Filesystem");
	EXPECT_TRUE(gTarFileSystemModule.identify_file_system == NULL);
	EXPECT_TRUE(gTarFileSystemModule.get_file_system == tarfs_get_file_system);

	TarWriter tar = start_archive();
	tar.AddFile("system/kernel_x86_64", "kernel image");
	tar.AddLink("kernel", "system/kernel_x86_64");
	tar.End();
	MemoryPartition partition(sImage, image_of(tar));
	Directory* root = NULL;
	// Goes through the partition's Mount() instead of calling tarfs_get_file_system() directly.
	// The content type checked next is the pretty name from the module, which shows that this
	// module was the one chosen.
	ASSERT_EQ(partition.Get()->Mount(&root), STATUS_OK);
	EXPECT_STREQ(partition.Get()->content_type, "TAR Filesystem");
	EXPECT_TRUE(partition.Get()->IsFileSystem());

	char name[64];
	EXPECT_EQ(root->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "Boot from CD-ROM");
	// The name of the root directory serves as the mount point. "kernel" is a link, so the 12
	// bytes read below come from "system/kernel_x86_64".
	int fd = open("/Boot from CD-ROM/kernel", O_RDONLY);
	ASSERT_GE(fd, 0);
	char buffer[64];
	EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 12);
	EXPECT_MEMEQ(buffer, "kernel image", 12);
	close(fd);
	root->Release();
	// the root directory keeps the volume mounted until it goes
	memory_tree_reset_vfs();
}

}	// namespace
