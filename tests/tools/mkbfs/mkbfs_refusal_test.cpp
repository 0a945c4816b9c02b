// What mkbfs refuses, and that a refusal or a failure leaves no image
// behind (and an existing image as it was).

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "image_build.h"
#include "source_tree.h"
#include "test_files.h"

namespace {

// Gives mkbfs options and source trees it has to turn down and checks the exit status, the message
// and the names left in the scratch directory. Cases that fit a command line run the real program
// through run_mkbfs. Trees that no host can hold, and files that must change between reading the
// tree and writing the image, go through image_build directly, with SourceEntry values and an
// Error in place of arguments and standard error. Where an image exists beforehand, its bytes are
// compared too.
struct RefusalCase {
	const char* title;
	std::vector<std::string> options;
	// adds the offending part to the source tree
	std::function<void(SourceTree&)> prepare;
	// 2 for a command line that cannot be understood, such as an unknown option or a size that is
	// no number; 1 for one that is understood but refused.
	int exitStatus;
	// the message after "mkbfs: "; "SOURCE" stands for the source path
	std::string message;
};


// The path must fit in sun_path, as snprintf cuts a longer one. ASSERT_EQ returns from the
// function it stands in, hence the void result.
void
make_socket(const std::string& path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
	ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address),
		sizeof(address)), 0) << path;
	close(fd);
}


// Only the first "SOURCE" is replaced; a message without one, such as those about options, comes
// back unchanged.
std::string
replace_source(std::string text, const std::string& source)
{
	size_t at = text.find("SOURCE");
	if (at != std::string::npos)
		text.replace(at, 6, source);
	return text;
}

}	// namespace


TEST(MkbfsRefusal, RefusesWhatItCannotRepresent)
{
	// 16K is 8 blocks of the default 2048 bytes, two short of the minimum. 64K cannot hold the
	// 100000 bytes of sub/big; that message stops before the amount needed, as only its beginning
	// is compared.
	const RefusalCase kCases[] = {
		{"block size below the range", {"--block-size", "512"}, nullptr, 1,
			"--block-size 512: must be 1024, 2048, 4096 or 8192"},
		{"block size not a power of two", {"--block-size", "3000"}, nullptr,
			1, "--block-size 3000: must be 1024, 2048, 4096 or 8192"},
		{"block size not a number", {"--block-size", "big"}, nullptr, 2,
			"--block-size big: not a byte count"},
		{"volume name of 32 bytes", {"--name", std::string(32, 'v')},
			nullptr, 1, "volume name \"" + std::string(32, 'v')
				+ "\": longer than 31 bytes"},
		{"FIFO", {}, [](SourceTree& tree) {
				ASSERT_EQ(mkfifo((tree.Root() + "/sub/pipe").c_str(), 0644), 0);
			}, 1, "SOURCE/sub/pipe: unsupported file type (FIFO)"},
		{"socket", {}, [](SourceTree& tree) {
				make_socket(tree.Root() + "/socket");
			}, 1, "SOURCE/socket: unsupported file type (socket)"},
		{"tree larger than the volume", {"--size", "64K"},
			[](SourceTree& tree) {
				tree.File("sub/big", std::string(100000, 'b'));
			}, 1, "SOURCE: the tree needs "},
		// a sparse file: refused before a byte of it is read
		{"file beyond the fragmented map", {"--fragment", "--block-size",
				"1024"}, [](SourceTree& tree) {
				// 2 GiB are 2097152 blocks of 1024 bytes, twice the limit in the message. The cast
				// is needed because 2 << 30 does not fit a 32-bit int.
				ASSERT_EQ(truncate((tree.Root() + "/sub/file").c_str(),
					int64_t(2) << 30), 0);
			}, 1, "SOURCE/sub/file: too large for a fragmented block map (at "
				"most 1048576 blocks in the double-indirect range)"},
		{"volume under ten blocks", {"--size", "16K"}, nullptr, 1,
			"--size 16384: a volume needs at least 10 blocks of 2048 bytes"},
		{"unknown option", {"--compress"}, nullptr, 2,
			"--compress: unknown option"},
	};
	for (const RefusalCase& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		TemporaryDirectory scratch;
		SourceTree tree(scratch / "source");
		// Made before prepare runs, since some cases put files into sub or resize sub/file.
		tree.Directory("sub");
		tree.File("sub/file", "contents");
		// A nullptr in the table makes an empty std::function, and calling that would throw.
		if (testCase.prepare)
			testCase.prepare(tree);

		std::vector<std::string> arguments = testCase.options;
		arguments.push_back(tree.Root());
		arguments.push_back(scratch / "image");
		CommandResult result = run_mkbfs(arguments);
		EXPECT_EQ(result.exitStatus, testCase.exitStatus);
		std::string message = "mkbfs: "
			+ replace_source(testCase.message, tree.Root());
		// Compares just the beginning, so text after the expected message, such as the newline, is
		// allowed.
		EXPECT_EQ(result.errors.compare(0, message.size(), message), 0)
			<< result.errors;
		EXPECT_EQ(scratch.Names(), std::vector<std::string>{"source"});
	}
}


TEST(MkbfsRefusal, RefusesASourceThatIsNoDirectory)
{
	TemporaryDirectory scratch;
	write_whole_file(scratch / "file", "not a tree");
	const std::pair<std::string, std::string> kCases[] = {
		{scratch / "file", ": not a directory"},
		{scratch / "missing", ": cannot examine: No such file or directory"},
	};
	for (const auto& testCase : kCases) {
		CommandResult result = run_mkbfs({testCase.first, scratch / "image"});
		EXPECT_EQ(result.exitStatus, 1);
		EXPECT_EQ(result.errors, "mkbfs: " + testCase.first + testCase.second
			+ "\n");
	}
	EXPECT_EQ(scratch.Names(), std::vector<std::string>{"file"});
}


TEST(MkbfsRefusal, LeavesTheDiskImageAsItWasWhenTheVolumeDoesNotFit)
{
	TemporaryDirectory scratch;
	SourceTree tree(scratch / "source");
	tree.File("file", "contents");
	std::string disk = pattern_bytes(1 << 20, 8);
	std::string imagePath = scratch / "disk.img";
	write_whole_file(imagePath, disk);

	// The first volume starts inside the image but would end at 1572864; the second is small
	// enough but starts past the end.
	const struct {
		const char* offset;
		const char* size;
		std::string message;
	} kCases[] = {
		{"512K", "1M", ": a volume of 1048576 bytes at offset 524288 does not "
			"fit in the image's 1048576 bytes"},
		{"2M", "64K", ": a volume of 65536 bytes at offset 2097152 does not "
			"fit in the image's 1048576 bytes"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.offset);
		CommandResult result = run_mkbfs({"--partition-offset",
			testCase.offset, "--size", testCase.size, tree.Root(),
			imagePath});
		EXPECT_EQ(result.exitStatus, 1);
		EXPECT_EQ(result.errors, "mkbfs: " + imagePath + testCase.message
			+ "\n");
		EXPECT_TRUE(read_whole_file(imagePath) == disk);
		EXPECT_EQ(scratch.Names(),
			(std::vector<std::string>{"disk.img", "source"}));
	}
}


// No host file system holds a name of 256 bytes, so the tree is made up.
TEST(MkbfsRefusal, RefusesNamesLongerThan255Bytes)
{
	TemporaryDirectory scratch;
	SourceEntry root;
	root.fPath = "/made-up/source";
	root.fPermissions = 0755;
	SourceEntry directory;
	directory.fName = "directory";
	directory.fPath = root.fPath + "/directory";
	SourceEntry file;
	file.fKind = SourceEntry::kFile;
	// 255 bytes is still allowed; both trees hold this name too, so the error has to single out
	// the longer one.
	file.fName = std::string(255, 'f');
	file.fPath = directory.fPath + "/" + file.fName;
	// push_back copies the entry, so the tree is filled from the leaves up: a later change to file
	// or directory would not reach root.
	directory.fChildren.push_back(file);
	root.fChildren.push_back(directory);

	SourceEntry tooLong = file;
	tooLong.fName = std::string(256, 'g');
	tooLong.fPath = directory.fPath + "/" + tooLong.fName;
	SourceEntry nested = root;
	nested.fChildren[0].fChildren.push_back(tooLong);
	SourceEntry topLevel = root;
	// nested already has its copy with the old path, so changing tooLong here affects topLevel
	// alone.
	tooLong.fPath = root.fPath + "/" + tooLong.fName;
	topLevel.fChildren.push_back(tooLong);

	const std::pair<const SourceEntry*, std::string> kCases[] = {
		{&nested, directory.fPath + "/" + tooLong.fName},
		{&topLevel, root.fPath + "/" + tooLong.fName},
	};
	for (const auto& testCase : kCases) {
		ImageTarget target;
		target.fPath = scratch / "image";
		Error error;
		EXPECT_FALSE(image_build(*testCase.first, VolumeOptions(), target,
			error));
		EXPECT_EQ(error.Message(), testCase.second
			+ ": name of 256 bytes is longer than 255 bytes");
		EXPECT_TRUE(scratch.Names().empty());
	}
}


// A source file that changes after the tree was read fails the build half
// way, after the image has been started.
TEST(MkbfsRefusal, FailureWhileWritingKeepsTheOldImage)
{
	const struct {
		const char* title;
		// Called with the path of "second" after source_tree_read and before image_build, so the
		// build works from an entry that no longer matches the file on disk.
		std::function<void(const std::string&)> change;
		std::string message;
	} kCases[] = {
		{"removed", [](const std::string& path) { unlink(path.c_str()); },
			": cannot open: No such file or directory"},
		{"shortened", [](const std::string& path) {
				write_whole_file(path, "short");
			}, ": became shorter while being copied"},
		{"grown", [](const std::string& path) {
				write_whole_file(path, std::string(20000, 'g'));
			}, ": became longer while being copied"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		TemporaryDirectory scratch;
		SourceTree tree(scratch / "source");
		tree.File("first", std::string(5000, '1'));
		tree.File("second", std::string(10000, '2'));
		std::string imagePath = scratch / "image";
		write_whole_file(imagePath, "the previous image");

		SourceEntry root;
		Error error;
		ASSERT_TRUE(source_tree_read(tree.Root(), root, error))
			<< error.Message();
		std::string changed = tree.Root() + "/second";
		testCase.change(changed);
		ImageTarget target;
		target.fPath = imagePath;
		EXPECT_FALSE(image_build(root, VolumeOptions(), target, error));
		EXPECT_EQ(error.Message(), changed + testCase.message);
		EXPECT_EQ(read_whole_file(imagePath), "the previous image");
		// A temporary file left by the failed build would show up here as a third name.
		EXPECT_EQ(scratch.Names(),
			(std::vector<std::string>{"image", "source"}));
	}
}
