// mkbfs inside partitioned disk images made with sgdisk and sfdisk: the
// volume stays inside its partition, and every refusal leaves the image
// byte for byte as it was.

#include <gtest/gtest.h>

#include <zlib.h>

#include "image_build.h"
#include "test_files.h"

using bfs_check::Image;

namespace {

const int64_t kSector = 512;

// GPT: partition 1 at 1 MiB of 2 MiB, partition 2 at 3 MiB of 1 MiB.
const char kGPTScript[] = "truncate -s 6M IMAGE && sgdisk "
	"-n 1:2048:+2M -t 1:42465331-3BA3-10F1-802A-4B656C766F21 "
	"-n 2:6144:+1M IMAGE >/dev/null";
// MBR: primary 1 at 1 MiB of 2 MiB, extended 2 at 4 MiB of 10 MiB, logical
// 5 at 5 MiB of 1 MiB and logical 6 at 7 MiB of 2 MiB.
const char kMBRScript[] = "truncate -s 16M IMAGE && printf '%s\\n' "
	"'label: dos' 'start=2048, size=4096, type=eb' "
	"'start=8192, size=20480, type=5' 'start=10240, size=2048, type=eb' "
	"'start=14336, size=4096, type=eb' | sfdisk -q IMAGE";


std::string
replace_all(std::string text, const std::string& from, const std::string& to)
{
	for (size_t at = text.find(from); at != std::string::npos;
			at = text.find(from, at + to.size()))
		text.replace(at, from.size(), to);
	return text;
}


// A disk image made by one of the scripts above.
std::string
make_disk(const TemporaryDirectory& scratch, const char* script,
	const std::string& name = "disk.img")
{
	std::string path = scratch / name;
	EXPECT_EQ(run_shell(replace_all(script, "IMAGE", "'" + path + "'")), 0)
		<< script;
	return path;
}


uint32_t
checksum(const std::string& bytes)
{
	return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
		uInt(bytes.size())));
}


void
store32(std::string& bytes, size_t offset, uint32_t value)
{
	for (int i = 0; i < 4; i++)
		bytes[offset + i] = char(value >> (8 * i));
}


// Rewrites the GPT header, with a checksum that matches again, to claim
// 2^32 - 1 entries of 2^32 - 8 bytes: more bytes than a signed 64-bit
// number counts.
void
claim_endless_gpt_entries(const std::string& path)
{
	std::string image = read_whole_file(path);
	uint32_t headerSize = uint8_t(image[kSector + 12])
		| uint32_t(uint8_t(image[kSector + 13])) << 8;
	std::string header = image.substr(kSector, headerSize);
	store32(header, 80, 0xffffffff);
	store32(header, 84, 0xfffffff8);
	store32(header, 16, 0);
	store32(header, 16, checksum(header));
	image.replace(kSector, header.size(), header);
	write_whole_file(path, image);
}


// What the partitioning tool reads from the image's table.
std::string
table_dump(const std::string& path, bool gpt)
{
	std::string dump = path + ".table";
	std::string command = gpt
		? "sgdisk -v '" + path + "' >'" + dump + "'"
		: "sfdisk -d '" + path + "' >'" + dump + "'";
	EXPECT_EQ(run_shell(command), 0) << command;
	return read_whole_file(dump);
}

}	// namespace


TEST(MkbfsPartition, RefusalsLeaveTheImageAsItWas)
{
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	tree.File("file", "contents");
	std::string gpt = make_disk(scratch, kGPTScript, "gpt.img");
	std::string mbr = make_disk(scratch, kMBRScript, "mbr.img");
	std::string bare = scratch / "bare.img";
	write_whole_file(bare, pattern_bytes(1 << 20, 3));
	// a GPT whose header checksum no longer matches
	std::string damaged = make_disk(scratch, kGPTScript, "damaged.img");
	ASSERT_EQ(run_shell("printf 'X' | dd of='" + damaged + "' bs=1 seek=600 "
		"conv=notrunc status=none"), 0);
	std::string endless = make_disk(scratch, kGPTScript, "endless.img");
	claim_endless_gpt_entries(endless);

	const struct {
		const char* title;
		const std::string& image;
		std::vector<std::string> options;
		int exitStatus;
		// after "mkbfs: "; IMAGE stands for the image's path
		std::string message;
	} kCases[] = {
		{"an unaligned offset", gpt, {"--partition-offset", "1049000"}, 1,
			"--partition-offset 1049000: not a multiple of 512"},
		{"an unaligned offset without a table", bare,
			{"--partition-offset", "1000"}, 1,
			"--partition-offset 1000: not a multiple of 512"},
		{"an offset inside a partition", gpt, {"--partition-offset", "2M"},
			1, "IMAGE: no partition of its GPT starts at byte 2097152"},
		{"a volume larger than its partition", gpt,
			{"--partition-offset", "3M", "--size", "2M"}, 1,
			"IMAGE: a volume of 2097152 bytes does not fit in partition 2 "
				"(1048576 bytes at offset 3145728)"},
		{"a missing GPT entry", gpt, {"--partition", "3"}, 1,
			"IMAGE: its GPT has no partition 3"},
		{"--partition with a larger --size", gpt,
			{"--partition", "1", "--size", "3M"}, 1,
			"IMAGE: a volume of 3145728 bytes does not fit in partition 1 "
				"(2097152 bytes at offset 1048576)"},
		{"the extended partition", mbr, {"--partition", "2"}, 1,
			"IMAGE: its MBR partition 2 is an extended partition, the "
				"container of the logical ones"},
		{"the extended partition by offset", mbr,
			{"--partition-offset", "4M"}, 1,
			"IMAGE: its MBR partition 2 is an extended partition, the "
				"container of the logical ones"},
		{"a missing MBR entry", mbr, {"--partition", "7"}, 1,
			"IMAGE: its MBR has no partition 7"},
		{"a logical partition too small", mbr,
			{"--partition-offset", "5M", "--size", "2M"}, 1,
			"IMAGE: a volume of 2097152 bytes does not fit in partition 5 "
				"(1048576 bytes at offset 5242880)"},
		{"--partition without a table", bare, {"--partition", "1"}, 1,
			"IMAGE: holds no GPT or MBR partition table"},
		{"a damaged GPT", damaged, {"--partition", "1"}, 1,
			"IMAGE: its GPT header has a bad checksum"},
		{"a GPT of endless entries", endless, {"--partition", "1"}, 1,
			"IMAGE: its GPT header describes no valid entries"},
		{"partition 0", gpt, {"--partition", "0"}, 2,
			"--partition 0: partitions are counted from 1"},
		{"both ways of placing", gpt,
			{"--partition", "1", "--partition-offset", "1M"}, 2,
			"--partition-offset and --partition: give one of them, once"},
		{"an empty volume name", gpt, {"--partition", "1", "--name", ""}, 1,
			"volume name \"\": not a name a path can reach"},
		{"a volume name with a slash", gpt,
			{"--partition", "1", "--name", "a/b"}, 1,
			"volume name \"a/b\": not a name a path can reach"},
		{"the volume name ..", mbr, {"--partition", "5", "--name", ".."}, 1,
			"volume name \"..\": not a name a path can reach"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		std::string before = read_whole_file(testCase.image);
		std::vector<std::string> arguments = testCase.options;
		arguments.push_back(tree.Root());
		arguments.push_back(testCase.image);
		CommandResult result = run_mkbfs(arguments);
		EXPECT_EQ(result.exitStatus, testCase.exitStatus);
		std::string message = "mkbfs: "
			+ replace_all(testCase.message, "IMAGE", testCase.image);
		EXPECT_EQ(result.errors.compare(0, message.size(), message), 0)
			<< result.errors;
		EXPECT_EQ(checksum(read_whole_file(testCase.image)), checksum(before));
	}
	EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"bare.img",
		"damaged.img", "endless.img", "gpt.img", "mbr.img", "source"}));
}


// --partition N takes the partition's place and size; --partition-offset
// with a table needs the offset a partition starts at. Either way only the
// partition changes, and the partitioning tool still reads its table.
TEST(MkbfsPartition, TheVolumeFillsItsPartitionAndNothingElse)
{
	const struct {
		const char* title;
		const char* script;
		bool gpt;
		std::vector<std::string> options;
		int64_t offset;
		int64_t volumeSize;		// -1: the default size, whatever it is
	} kCases[] = {
		{"GPT entry 2", kGPTScript, true, {"--partition", "2"}, 3 << 20,
			1 << 20},
		{"GPT entry 1, smaller", kGPTScript, true,
			{"--partition", "1", "--size", "1M"}, 1 << 20, 1 << 20},
		{"GPT offset of entry 1", kGPTScript, true,
			{"--partition-offset", "1M", "--size", "2M"}, 1 << 20, 2 << 20},
		{"MBR primary 1", kMBRScript, false, {"--partition", "1"}, 1 << 20,
			2 << 20},
		{"MBR logical 6", kMBRScript, false, {"--partition", "6"},
			14336 * kSector, 2 << 20},
		{"MBR offset of logical 5", kMBRScript, false,
			{"--partition-offset", "5M"}, 10240 * kSector, -1},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		TemporaryDirectory scratch;
		SourceTree tree(scratch / "source");
		tree.File("kernel", pattern_bytes(100000, 4));
		tree.Directory("system");
		tree.Expected()[""].data = "untitled";
		std::string imagePath = make_disk(scratch, testCase.script);
		std::string table = table_dump(imagePath, testCase.gpt);
		std::string before = read_whole_file(imagePath);

		std::vector<std::string> arguments = testCase.options;
		arguments.push_back(tree.Root());
		arguments.push_back(imagePath);
		CommandResult result = run_mkbfs(arguments);
		ASSERT_EQ(result.exitStatus, 0) << result.errors;

		Image image(imagePath, testCase.offset);
		int64_t volumeSize = image.Super().numBlocks * image.Super().blockSize;
		if (testCase.volumeSize >= 0) {
			EXPECT_EQ(volumeSize, testCase.volumeSize);
		}
		expect_same_tree(image.ReadTree(), tree.Expected());

		std::string after = read_whole_file(imagePath);
		ASSERT_EQ(after.size(), before.size());
		EXPECT_TRUE(after.compare(0, testCase.offset, before, 0,
			testCase.offset) == 0) << "changed before the partition";
		int64_t end = testCase.offset + volumeSize;
		EXPECT_TRUE(after.compare(end, after.size() - end, before, end,
			after.size() - end) == 0) << "changed after the volume";
		EXPECT_EQ(table_dump(imagePath, testCase.gpt), table);
	}
}


// A name no path reaches is refused also when it comes from the tree (no
// host file system makes one, so the tree is made up).
TEST(MkbfsPartition, RefusesEntryNamesNoPathReaches)
{
	TemporaryDirectory scratch;
	for (const std::string& name : {std::string(), std::string("a/b"),
			std::string(".")}) {
		SCOPED_TRACE("\"" + name + "\"");
		SourceEntry root;
		root.fPath = "/made-up/source";
		SourceEntry file;
		file.fKind = SourceEntry::kFile;
		file.fName = name;
		file.fPath = root.fPath + "/" + name;
		root.fChildren.push_back(file);

		ImageTarget target;
		target.fPath = scratch / "image";
		Error error;
		EXPECT_FALSE(image_build(root, VolumeOptions(), target, error));
		EXPECT_EQ(error.Message(), file.fPath + ": not a name a path can "
			"reach (empty, \".\", \"..\" or holding \"/\")");
		EXPECT_TRUE(scratch.Names().empty());
	}
}


// A full disk fails the build half way (a small tmpfs of a private mount
// namespace stands for it); the message names the image, which keeps its
// bytes, and no temporary file is left.
TEST(MkbfsPartition, AFullDiskFailsAndKeepsTheImage)
{
	if (run_shell("unshare --user --map-root-user --mount true 2>/dev/null")
			!= 0) {
		GTEST_SKIP() << "no private mount namespace for a small tmpfs";
	}
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	tree.File("big", pattern_bytes(2500000, 9));
	std::string mount = scratch / "full";
	std::string script = "mkdir MOUNT && unshare --user --map-root-user "
		"--mount sh -c 'mount -t tmpfs -o size=3m tmpfs MOUNT && "
		"truncate -s 4M MOUNT/disk.img && sgdisk -n 1:2048:0 MOUNT/disk.img "
		">/dev/null && cksum <MOUNT/disk.img >MOUNT/../before && MKBFS "
		"--partition 1 SOURCE MOUNT/disk.img 2>MOUNT/../errors; "
		"echo $? >MOUNT/../status; cksum <MOUNT/disk.img >MOUNT/../after; "
		"ls -A MOUNT >MOUNT/../names'";
	script = replace_all(replace_all(replace_all(script, "MOUNT", mount),
		"MKBFS", MKBFS_PATH), "SOURCE", tree.Root());
	ASSERT_EQ(run_shell(script), 0);
	EXPECT_EQ(read_whole_file(scratch / "status"), "1\n");
	EXPECT_EQ(read_whole_file(scratch / "errors"), "mkbfs: " + mount
		+ "/disk.img: cannot write: No space left on device\n");
	EXPECT_EQ(read_whole_file(scratch / "after"),
		read_whole_file(scratch / "before"));
	EXPECT_EQ(read_whole_file(scratch / "names"), "disk.img\n");
}


TEST(MkbfsPartition, HelpIntoAFullDiskFails)
{
	TemporaryDirectory scratch;
	std::string errors = scratch / "errors";
	EXPECT_EQ(run_shell(std::string(MKBFS_PATH) + " --help >/dev/full 2>'"
		+ errors + "'"), 1);
	EXPECT_EQ(read_whole_file(errors),
		"mkbfs: standard output: No space left on device\n");
}
