// Packages made by mkkpkg, read back by the tests' own reader: header,
// chunks, TOC entries and package attributes against the source tree, for
// each compression.

#include <gtest/gtest.h>

#include <algorithm>

#include "test_tree.h"

namespace {

using kpkg_check::Node;
using kpkg_check::Package;

// Pairs an argument for `--compression` with the number the header must then hold. The tests also
// use `headerValue == 0` as the sign that no chunk may be compressed and no chunk-size table may
// exist, so a new entry with another value is held to the rules for compressed packages.
struct Compression {
	const char* name;
	uint16_t headerValue;
};

const Compression kCompressions[] = {
	{"none", 0},
	{"zlib", 1},
	{"zstd", 2},
};


// Makes `tree` into `out` and reads it back.
Package
make_package(const TestTree& tree, const std::string& out,
	std::vector<std::string> options)
{
	// The source directory and the output path are positional and go last, after the options and
	// their values.
	options.insert(options.end(), {tree.Root(), out});
	CommandResult result = run_mkkpkg(options);
	// gtest's ASSERT macros need a function returning void, so these checks are non-fatal: after a
	// failed run control still reaches `Package(out)`, which may then throw as well.
	EXPECT_EQ(result.exitStatus, 0) << result.errors;
	// Any output on standard error fails the caller, even when the exit status is 0.
	EXPECT_EQ(result.errors, "");
	return Package(out);
}


// Just the options these tests need for a package; callers append further ones, such as `--level`,
// before make_package() adds the paths.
std::vector<std::string>
basic_options(const char* compression)
{
	return {"--compression", compression, "--name", "demo", "--version",
		"1.0"};
}


// Every kind of entry, with the sizes around the inline limit and the
// chunk size, data that compresses and data that does not.
void
fill_tree(TestTree& tree)
{
	tree.Directory("system", 0755);
	tree.Directory("system/lib", 0700);
	tree.Directory("system/lib/deep", 0750);
	tree.Directory("empty", 0755);
	tree.File("empty-file", "");
	tree.File("one", "1");
	tree.File("eight", "12345678");
	tree.File("nine", "123456789", 0600);
	// The noise is one chunk long and one byte more than a chunk. File data is packed back to
	// back, so these files need not start on a chunk boundary.
	tree.File("system/lib/chunk", noise_bytes(65536, 1), 0755);
	tree.File("system/lib/chunk-plus-one", noise_bytes(65537, 2));
	std::string text;
	// 40000 lines give 428890 bytes, more than six chunks' worth, so some chunks hold nothing but
	// text.
	for (int i = 0; i < 40000; i++)
		text += "line " + std::to_string(i) + "\n";
	// The mode has a bit above 0777, so a package that kept just the rwx bits would fail the
	// comparison.
	tree.File("system/lib/deep/text", text, 04755);
	tree.Symlink("system/short", "lib");
	// A 3007-byte target that leads nowhere: the link has to be read as a link, not followed.
	tree.Symlink("system/long", std::string(3000, 'x') + "/target");
	// The literal is split because a hex escape takes all hex digits that follow; unsplit, the "e"
	// would become part of `\x9f`.
	tree.File("gr\xc3\xbc\xc3\x9f" "e", "non-ASCII name");
	// The name starts with a byte above 0x7f, so in unsigned byte order it comes after "system"; a
	// comparison of signed chars would put it first.
	tree.Directory("\xe6\x97\xa5\xe6\x9c\xac", 0755);
	tree.File("\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x93\xa6", "four-byte name");
	tree.ApplyTimes();
}

}	// namespace


TEST(MkkpkgPackage, HoldsTheSourceTreeForEachCompression)
{
	for (const Compression& compression : kCompressions) {
		SCOPED_TRACE(compression.name);
		TemporaryDirectory scratch;
		TestTree tree(scratch / "source");
		fill_tree(tree);
		Package package = make_package(tree, scratch / "out.kpkg",
			basic_options(compression.name));

		const kpkg_check::Header& header = package.GetHeader();
		EXPECT_EQ(header.headerSize, 80);
		EXPECT_EQ(header.version, 2);
		EXPECT_EQ(header.minorVersion, 1);
		EXPECT_EQ(header.compression, compression.headerValue);
		EXPECT_EQ(header.chunkSizeField, 65536u);
		expect_entries(package.Entries(), tree.Expected());

		// the noise files never shrink, the text always does
		size_t raw = 0;
		for (const kpkg_check::Chunk& chunk : package.Chunks())
			raw += chunk.IsRaw() ? 1 : 0;
		// Without compression each chunk is stored as it is, and the chunk-size table is left out
		// altogether.
		if (compression.headerValue == 0) {
			EXPECT_EQ(raw, package.Chunks().size());
			EXPECT_TRUE(package.ChunkTable().empty());
		} else {
			// In sorted order 14 + 9 bytes precede the noise, which therefore fills heap bytes 23
			// to 131095. Chunk 0 is noise but for 23 bytes and chunk 1 is all noise, so at least
			// these two stay raw.
			EXPECT_GE(raw, 2u);
			EXPECT_LT(raw, package.Chunks().size());
			// The last chunk has no table entry. The file data alone is 560000 bytes, which makes
			// at least 9 chunks and so at least 8 entries.
			EXPECT_EQ(package.ChunkTable().size(),
				package.Chunks().size() - 1);
		}
	}
}


TEST(MkkpkgPackage, KeepsSmallDataInlineAndLargerDataInTheHeap)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	fill_tree(tree);
	Package package = make_package(tree, scratch / "out.kpkg",
		basic_options("zstd"));

	// The limit lies between 8 and 9 bytes: "eight" is the largest file kept inline, "nine" the
	// smallest one moved to the heap.
	const struct {
		const char* path;
		bool inlineData;
	} kCases[] = {
		{"empty-file", true},
		{"one", true},
		{"eight", true},
		{"nine", false},
		{"system/lib/chunk", false},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.path);
		EXPECT_EQ(package.Entries().at(testCase.path).inlineData,
			testCase.inlineData);
	}

	// file data in TOC order (sorted bytewise), back to back
	EXPECT_EQ(package.Entries().at("gr\xc3\xbc\xc3\x9f" "e").heapOffset, 0u);
	// "eight" and "empty-file" sort before these two but are inline and take no heap space, so
	// "nine" starts right after the 14 bytes of the first file.
	EXPECT_EQ(package.Entries().at("nine").heapOffset,
		std::string("non-ASCII name").size());
	uint64_t heapData = 0;
	for (const auto& entry : package.Entries()) {
		if (!entry.second.inlineData)
			heapData += entry.second.data.size();
	}
	EXPECT_EQ(package.DataSize(), heapData);
}


// Type and modification time always; permissions when they are not the
// type's default, nanoseconds when not 0; an empty file has no "data"
// attribute at all (the reader's default is empty inline data).
TEST(MkkpkgPackage, WritesOnlyTheAttributesThatDifferFromTheDefaults)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	tree.File("empty", "");
	tree.File("private", "", 0600);
	tree.Directory("directory", 0755);
	tree.Symlink("link", "empty");
	tree.ApplyTimes();
	Package package = make_package(tree, scratch / "out.kpkg",
		basic_options("none"));

	// Listed in bytewise name order, not in the order of creation above, because the loop compares
	// by index. "private" differs from "empty" in its permissions alone, hence its extra 2.
	const struct {
		const char* name;
		std::vector<uint8_t> ids;
	} kCases[] = {
		{"directory", {1, 6}},
		{"empty", {1, 6, 9}},
		{"link", {1, 6, 9, 14}},
		{"private", {1, 2, 6, 9}},
	};
	const std::vector<Node>& top = package.TOC().tree;
	// Fatal, since the loop below indexes `kCases` with positions in `top`.
	ASSERT_EQ(top.size(), std::size(kCases));
	for (size_t i = 0; i < top.size(); i++) {
		SCOPED_TRACE(kCases[i].name);
		EXPECT_EQ(top[i].string, kCases[i].name);
		std::vector<uint8_t> ids;
		for (const Node& child : top[i].children)
			ids.push_back(child.id);
		EXPECT_EQ(ids, kCases[i].ids);
	}
}


// The heap is the file data, the TOC and the package attributes; sizes
// are tuned so that the heap ends exactly on a chunk boundary or one byte
// after it.
TEST(MkkpkgPackage, CutsTheHeapIntoChunksAtExactBoundaries)
{
	for (const Compression& compression : kCompressions) {
		SCOPED_TRACE(compression.name);
		TemporaryDirectory probe;
		TestTree probeTree(probe / "source");
		const size_t kProbeSize = 60000;
		probeTree.File("data", noise_bytes(kProbeSize, 3));
		probeTree.ApplyTimes();
		Package probePackage = make_package(probeTree, probe / "out.kpkg",
			basic_options(compression.name));
		// What the TOC and package attributes add to the file data. The sizes below work only if
		// this stays the same for a larger file, so name, options and tree shape must match the
		// probe's. With an overhead of 100, say, the files would be 65436 and 65437 bytes long.
		uint64_t overhead = probePackage.GetHeader().heapUncompressed
			- kProbeSize;

		for (uint64_t heapSize : {uint64_t(65536), uint64_t(65537)}) {
			SCOPED_TRACE(heapSize);
			TemporaryDirectory scratch;
			TestTree tree(scratch / "source");
			tree.File("data", noise_bytes(heapSize - overhead, 3));
			tree.ApplyTimes();
			Package package = make_package(tree, scratch / "out.kpkg",
				basic_options(compression.name));
			// Confirms that the overhead did not change; otherwise the boundary checks below would
			// test some other size.
			ASSERT_EQ(package.GetHeader().heapUncompressed, heapSize);
			expect_entries(package.Entries(), tree.Expected());
			size_t chunks = heapSize == 65536 ? 1 : 2;
			ASSERT_EQ(package.Chunks().size(), chunks);
			// A heap of 65536 bytes must end in a full chunk with no empty one after it; 65537
			// bytes leave a second chunk of a single byte.
			EXPECT_EQ(package.Chunks().back().size, heapSize == 65536
				? 65536u : 1u);
			EXPECT_EQ(package.ChunkTable().size(),
				compression.headerValue == 0 ? 0 : chunks - 1);
		}
	}
}


TEST(MkkpkgPackage, SharesRepeatedNamesThroughTheStringTable)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	// Each round repeats the same file name, link name and link target, so these three strings
	// occur four times in the TOC.
	for (const char* directory : {"a", "b", "c", "d"}) {
		tree.Directory(directory);
		tree.File(std::string(directory) + "/Makefile", "all:\n");
		tree.Symlink(std::string(directory) + "/readme", "../README.long-name");
	}
	tree.File("README.long-name", "once\n");
	tree.ApplyTimes();
	Package package = make_package(tree, scratch / "out.kpkg",
		basic_options("zstd"));

	expect_entries(package.Entries(), tree.Expected());
	const std::vector<std::string>& strings = package.TOC().strings;
	for (const char* shared : {"Makefile", "readme", "../README.long-name"}) {
		EXPECT_NE(std::find(strings.begin(), strings.end(), shared),
			strings.end()) << shared;
	}
	// names used once stay inline, as do all the package attributes
	for (const char* unique : {"a", "README.long-name"}) {
		// "README.long-name" occurs once as an entry name; the link targets, which start with
		// "../", are a different string.
		EXPECT_EQ(std::find(strings.begin(), strings.end(), unique),
			strings.end()) << unique;
	}
	EXPECT_TRUE(package.Attributes().strings.empty());
	EXPECT_EQ(package.GetHeader().attributesStringsLength, 0u);
}


TEST(MkkpkgPackage, WritesThePackageAttributes)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	// ApplyTimes() is not needed here, as the entries are not compared.
	tree.File("file", "contents");
	Package package = make_package(tree, scratch / "out.kpkg", {
		"--name", "kelvo", "--version", "1.2.3~beta1-4", "--summary",
		"The system", "--architecture", "4",
		"--attribute", "description=All of it",
		"--attribute", "package:vendor=Kelvo project",
		"--attribute", "flags=3",
		"--attribute", "requires=lib >= 2.0",
		"--attribute", "requires=tool",
		"--attribute", "provides=kelvo = 1.2 compatible 1.0",
		"--attribute", "license=MIT"});

	const std::vector<Node>& top = package.Attributes().tree;
	std::vector<uint8_t> ids;
	for (const Node& node : top)
		ids.push_back(node.id);
	// The order is not simply that of the command line: the summary (16) comes before the version
	// (22) although it is given after it. Repeated attributes stay separate, so 29 appears twice.
	EXPECT_EQ(ids, (std::vector<uint8_t>{15, 16, 22, 21, 17, 18, 20, 29, 29,
		28, 27}));
	ASSERT_EQ(top.size(), 11u);
	EXPECT_EQ(top[0].string, "kelvo");
	EXPECT_EQ(top[1].string, "The system");
	EXPECT_EQ(top[3].number, 4u);
	EXPECT_EQ(top[4].string, "All of it");
	EXPECT_EQ(top[5].string, "Kelvo project");
	EXPECT_EQ(top[6].number, 3u);
	EXPECT_EQ(top[10].string, "MIT");

	// version: major as the value, the rest as children
	const Node& version = top[2];
	// "1.2.3~beta1-4" splits into "1", "2", "3", "beta1" and 4, the last stored as a number, not a
	// string. `at(0)` throws if a child is missing, which fails the test instead of reading past
	// the end.
	EXPECT_EQ(version.string, "1");
	ASSERT_EQ(version.children.size(), 4u);
	EXPECT_EQ(version.Children(23).at(0)->string, "2");
	EXPECT_EQ(version.Children(24).at(0)->string, "3");
	EXPECT_EQ(version.Children(36).at(0)->string, "beta1");
	EXPECT_EQ(version.Children(25).at(0)->number, 4u);

	const Node& requirement = top[7];
	EXPECT_EQ(requirement.string, "lib");
	EXPECT_EQ(requirement.Children(34).at(0)->number, 4u);	// >=
	// The version in a requirement is nested like the package's own: "2" is the value and "0" its
	// child.
	const Node* required = requirement.Children(22).at(0);
	EXPECT_EQ(required->string, "2");
	EXPECT_EQ(required->Children(23).at(0)->string, "0");
	EXPECT_EQ(top[8].string, "tool");
	// A requirement without an operator has neither an operator nor a version child.
	EXPECT_TRUE(top[8].children.empty());

	const Node& provides = top[9];
	EXPECT_EQ(provides.string, "kelvo");
	EXPECT_EQ(provides.Children(22).at(0)->string, "1");
	// The version after "compatible" has an ID of its own, 37, but the same nested form as the one
	// after "=".
	EXPECT_EQ(provides.Children(37).at(0)->string, "1");
	EXPECT_EQ(provides.Children(37).at(0)->Children(23).at(0)->string, "0");
}


TEST(MkkpkgPackage, WritesTheSameBytesForTheSameTree)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	fill_tree(tree);
	for (const char* compression : {"zlib", "zstd"}) {
		SCOPED_TRACE(compression);
		make_package(tree, scratch / "first.kpkg",
			basic_options(compression));
		make_package(tree, scratch / "second.kpkg",
			basic_options(compression));
		// EXPECT_EQ would print both binary files on a mismatch.
		EXPECT_TRUE(read_whole_file(scratch / "first.kpkg")
			== read_whole_file(scratch / "second.kpkg"));
	}
}


TEST(MkkpkgPackage, ReadsAtEveryCompressionLevel)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	fill_tree(tree);
	// zlib at level 0 does not shrink anything, so its chunks have to be stored raw: the reader
	// rejects a compressed chunk that is not smaller than its data.
	const struct {
		const char* compression;
		const char* level;
	} kCases[] = {
		{"zlib", "0"}, {"zlib", "1"}, {"zlib", "9"},
		{"zstd", "1"}, {"zstd", "19"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(std::string(testCase.compression) + " "
			+ testCase.level);
		std::vector<std::string> options = basic_options(
			testCase.compression);
		options.insert(options.end(), {"--level", testCase.level});
		// Each round writes to the path of the one before, so an existing output file must cause
		// neither an error nor a message.
		Package package = make_package(tree, scratch / "out.kpkg",
			options);
		expect_entries(package.Entries(), tree.Expected());
	}
}


TEST(MkkpkgPackage, PackagesAnEmptyDirectory)
{
	TemporaryDirectory scratch;
	TestTree tree(scratch / "source");
	for (const Compression& compression : kCompressions) {
		SCOPED_TRACE(compression.name);
		Package package = make_package(tree, scratch / "out.kpkg",
			basic_options(compression.name));
		EXPECT_TRUE(package.Entries().empty());
		EXPECT_EQ(package.DataSize(), 0u);
		EXPECT_EQ(package.GetHeader().tocStringsCount, 0u);
		// The heap is not empty even without entries, since it still holds the package attributes,
		// so there is one chunk.
		EXPECT_EQ(package.Chunks().size(), 1u);
	}
}
