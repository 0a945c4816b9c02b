// What mkkpkg refuses, and that a refusal or a failure leaves no package
// behind (and an existing package as it was).

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "package_build.h"
#include "source_tree.h"
#include "test_tree.h"

namespace {

// Gives mkkpkg, or package_build() called directly, input that has to fail, then checks the error
// text, the exit status where a process ran, and the output directory. Each check works on a
// RefusalScene, whose old package at the output path serves as evidence: afterwards it must still
// be there, unchanged and with nothing new beside it. Command lines and source paths are tested
// through the process. Made-up trees, and trees altered between reading and writing, go to
// package_build() as SourceEntry values, since the process takes only a path and offers no point
// to step in.
const char kOldPackage[] = "the previous package";


// A scratch directory holding "source" (with one file) and an old
// "out.kpkg", which every refusal must leave byte-identical.
class RefusalScene {
public:
	RefusalScene()
		: fTree(fScratch / "source")
	{
		fTree.File("file", "contents");
		write_whole_file(Out(), kOldPackage);
	}

	TestTree& Tree() { return fTree; }
	std::string Source() const { return fTree.Root(); }
	std::string Out() const { return fScratch / "out.kpkg"; }

	// Comparing the complete listing, not just the package, also catches a partial or temporary
	// file left next to it. Entries that a test adds inside "source" do not appear in the list.
	void ExpectUntouched()
	{
		EXPECT_EQ(fScratch.Names(),
			(std::vector<std::string>{"out.kpkg", "source"}));
		EXPECT_EQ(read_whole_file(Out()), kOldPackage);
	}

private:
	// Must stay declared before fTree: members are constructed in declaration order, and the
	// constructor builds fTree's root path from fScratch.
	TemporaryDirectory fScratch;
	TestTree fTree;
};


// Takes `options` by value and appends to that copy, so kRequired can be passed again and again
// unchanged. The additions come last, which puts operands behind the options.
std::vector<std::string>
with(std::vector<std::string> options, const std::vector<std::string>& more)
{
	options.insert(options.end(), more.begin(), more.end());
	return options;
}


// A valid baseline, so that a case built on it fails for its own defect and not for a missing name
// or version.
const std::vector<std::string> kRequired = {"--name", "demo", "--version",
	"1.0"};

}	// namespace


TEST(MkkpkgRefusal, RefusesBadCommandLines)
{
	// Status 2 goes with a command line that cannot be parsed: an option missing, repeated or
	// unknown, or a malformed value such as "--level high". Status 1 goes with values that parse
	// but do not fit the package: "--level 10" is a number, yet outside zlib's 0 to 9. A bad
	// version text such as "1..2" belongs to the second group.
	const struct {
		const char* title;
		std::vector<std::string> options;
		int exitStatus;
		std::string message;	// after "mkkpkg: "
	} kCases[] = {
		{"no --name", {"--version", "1"}, 2, "--name: missing"},
		{"no --version", {"--name", "demo"}, 2, "--version: missing"},
		{"--name twice", with(kRequired, {"--name", "other"}), 2,
			"--name: given twice"},
		{"--compression twice", with(kRequired, {"--compression", "zlib",
			"--compression", "zstd"}), 2, "--compression: given twice"},
		{"--level twice", with(kRequired, {"--level", "1", "--level", "2"}),
			2, "--level: given twice"},
		{"unknown option", with(kRequired, {"--compress"}), 2,
			"--compress: unknown option"},
		{"unknown compression", with(kRequired, {"--compression", "lzma"}), 2,
			"--compression lzma: must be none, zlib or zstd"},
		{"level not a number", with(kRequired, {"--level", "high"}), 2,
			"--level high: not a number"},
		{"attribute without a value", with(kRequired, {"--attribute",
			"vendor"}), 2, "--attribute vendor: not of the form NAME=VALUE"},
		{"zlib level 10", with(kRequired, {"--compression", "zlib",
			"--level", "10"}), 1, "--level 10: zlib levels are 0 to 9"},
		{"zstd level 0", with(kRequired, {"--level", "0"}), 1,
			"--level 0: zstd levels are 1 to "},
		{"level without compression", with(kRequired, {"--compression",
			"none", "--level", "3"}), 1,
			"--level 3: --compression none takes no level"},
		{"unknown attribute", with(kRequired, {"--attribute", "colour=red"}),
			1, "--attribute colour: not a package attribute"},
		{"attribute of an option", with(kRequired, {"--attribute",
			"package:name=x"}), 1,
			"--attribute package:name: given with --name"},
		{"inner attribute", with(kRequired, {"--attribute",
			"version.minor=2"}), 1, "--attribute version.minor: written only "
			"inside another attribute"},
		{"flags too large", with(kRequired, {"--attribute", "flags=256"}), 1,
			"--attribute flags: flags are a number from 0 to 255"},
		{"bad operator", with(kRequired, {"--attribute",
			"requires=lib ~ 1"}), 1, "--attribute requires: \"lib ~ 1\": the "
			"operator \"~\" is not one of < <= == != >= >"},
		{"provides without a version", with(kRequired, {"--attribute",
			"provides=lib ="}), 1, "--attribute provides: \"lib =\": not of "
			"the form"},
		{"empty name", {"--name", "", "--version", "1"}, 1,
			"--name: the package name is empty"},
		{"empty version part", {"--name", "demo", "--version", "1..2"}, 1,
			"--version: version \"1..2\": not of the form"},
		{"revision not a number", {"--name", "demo", "--version", "1-x"}, 1,
			"--version: version \"1-x\": the revision is not a number"},
		{"revision too large", {"--name", "demo", "--version",
			"1-4294967296"}, 1, "--version: version \"1-4294967296\": the "
			"revision is not a number"},
		{"architecture 11", with(kRequired, {"--architecture", "11"}), 1,
			"--architecture 11: architectures are numbered from 0 to 10"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		RefusalScene scene;
		// The operands follow the case's options, so an option lacking its value would swallow the
		// source path here. That situation has its own test below.
		CommandResult result = run_mkkpkg(with(testCase.options,
			{scene.Source(), scene.Out()}));
		EXPECT_EQ(result.exitStatus, testCase.exitStatus);
		std::string message = "mkkpkg: " + testCase.message;
		// Only the start has to match, which leaves open details such as the highest zstd level.
		// If the output is shorter than the expected text, compare() returns nonzero and the check
		// fails normally.
		EXPECT_EQ(result.errors.compare(0, message.size(), message), 0)
			<< result.errors;
		scene.ExpectUntouched();
	}
}


TEST(MkkpkgRefusal, RefusesWrongOperandsAndOptionsWithoutValues)
{
	// One scene serves all three runs, so damage done by any of them shows in the single check at
	// the end.
	RefusalScene scene;
	const std::string kOperands = "mkkpkg: command line: expected "
		"SOURCE_DIR and OUT.kpkg\n";
	// In the last case "--summary" is the final argument, so nothing is left that could be taken
	// as its value.
	const std::pair<std::vector<std::string>, std::string> kCases[] = {
		{{scene.Source()}, kOperands},
		{{scene.Source(), scene.Out(), "extra"}, kOperands},
		{{scene.Source(), scene.Out(), "--summary"},
			"mkkpkg: --summary: needs a value\n"},
	};
	for (const auto& testCase : kCases) {
		CommandResult result = run_mkkpkg(with(kRequired, testCase.first));
		EXPECT_EQ(result.exitStatus, 2);
		// rfind() with position 0 can match only at the very start, so this means "begins with".
		// The expected texts include the newline: the first line must be complete, while more
		// lines may follow.
		EXPECT_EQ(result.errors.rfind(testCase.second, 0), 0u)
			<< result.errors;
	}
	scene.ExpectUntouched();
}


TEST(MkkpkgRefusal, RefusesSourcesItCannotRead)
{
	const struct {
		const char* title;
		// Runs once the scene exists, because the path it returns as the source operand depends on
		// the scratch directory.
		std::function<std::string(RefusalScene&)> prepare;
		std::string reason;
	} kCases[] = {
		{"missing", [](RefusalScene& scene) {
				return scene.Source() + "/missing";
			}, ": cannot examine: No such file or directory"},
		{"a file", [](RefusalScene& scene) {
				return scene.Source() + "/file";
			}, ": not a directory"},
		{"holding a FIFO", [](RefusalScene& scene) {
				std::string fifo = scene.Source() + "/pipe";
				// A plain open of a FIFO for reading waits for a writer, so a tool that opened
				// entries before looking at their type would hang here instead of failing.
				EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
				return scene.Source();
			}, "/pipe: unsupported file type (FIFO)"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		RefusalScene scene;
		std::string source = testCase.prepare(scene);
		CommandResult result = run_mkkpkg(with(kRequired, {source, scene.Out()}));
		EXPECT_EQ(result.exitStatus, 1);
		// Compared in full, so the message must be the only output on standard error. For the FIFO
		// the reason begins with "/pipe", which makes the reported path that of the entry and not
		// of the source directory.
		EXPECT_EQ(result.errors, "mkkpkg: " + source + testCase.reason + "\n");
		std::string fifo = scene.Source() + "/pipe";
		// The first two cases made no pipe; unlink() then fails, and its result is deliberately
		// not looked at.
		unlink(fifo.c_str());
		scene.ExpectUntouched();
	}
}


// No host file system hands out such names, so the tree is made up.
TEST(MkkpkgRefusal, RefusesNamesThatCannotBeReachedAsPaths)
{
	// The last name needs the explicit length 3: built from the literal alone, the string would
	// end at the NUL and be just "a", a valid name.
	const std::string kNames[] = {"", ".", "..", "a/b", std::string("a\0b", 3)};
	for (const std::string& name : kNames) {
		SCOPED_TRACE("name \"" + name + "\"");
		// The bad name is placed once directly below the root and once a level deeper, so a check
		// of the top level alone would not pass.
		for (bool nested : {false, true}) {
			RefusalScene scene;
			SourceEntry root;
			root.fPath = "/made-up";
			SourceEntry bad;
			// A link carries its target in the entry itself, so no file has to exist below
			// "/made-up".
			bad.fKind = SourceEntry::kSymlink;
			bad.fName = name;
			bad.fLinkTarget = "target";
			bad.fPath = nested ? "/made-up/directory/bad" : "/made-up/bad";
			SourceEntry directory;
			directory.fName = "directory";
			directory.fPath = "/made-up/directory";
			// push_back() copies, so `bad` has to be complete before this point, and `directory`
			// joins the root only after it has received its child.
			if (nested)
				directory.fChildren.push_back(bad);
			else
				root.fChildren.push_back(bad);
			root.fChildren.push_back(directory);

			PackageInfo info;
			info.fName = "demo";
			info.fVersion = "1";
			Error error;
			EXPECT_FALSE(package_build(root, info, CompressionChoice(),
				scene.Out(), error));
			// The path ends in "bad" whatever the name is, so the message has to take it from
			// fPath; the offending name appears only between the quotes.
			EXPECT_EQ(error.Message(), bad.fPath + ": the name \"" + name
				+ "\" cannot be reached as a path");
			scene.ExpectUntouched();
		}
	}
}


TEST(MkkpkgRefusal, RefusesWhatTheLoaderWouldNotRead)
{
	PackageInfo info;
	info.fName = "demo";
	info.fVersion = "1";

	// a TOC beyond 64 MiB: 17,000 links of 4,000 bytes each
	SourceEntry manyLinks;
	manyLinks.fPath = "/made-up";
	// The targets alone exceed the limit: 17,000 * 4,000 = 68,000,000 bytes against 67,108,864.
	// The leading index makes each target different, so storing equal strings once would not
	// shrink the total.
	for (int i = 0; i < 17000; i++) {
		SourceEntry link;
		link.fKind = SourceEntry::kSymlink;
		link.fName = "link" + std::to_string(i);
		link.fPath = manyLinks.fPath + "/" + link.fName;
		link.fLinkTarget = std::to_string(i) + std::string(4000, 't');
		manyLinks.fChildren.push_back(link);
	}
	// The description has 1,048,576 bytes. The expected "1048" covers the section's leading digits
	// and leaves room for up to 423 bytes of other content. This case also uses manyLinks, so it
	// pins down that the attributes are reported ahead of the oversized TOC.
	PackageInfo longDescription = info;
	longDescription.fAttributes.emplace_back("description",
		std::string(1 << 20, 'd'));
	// Cut down to link0, the tree is far below the TOC limit, which leaves the time, one second
	// before the epoch, as the only reason to refuse.
	SourceEntry before1970 = manyLinks;
	before1970.fChildren.resize(1);
	before1970.fChildren[0].fModifiedSeconds = -1;

	const struct {
		const char* title;
		const SourceEntry* root;
		const PackageInfo* info;
		// Empty marks the time case, whose error starts with the entry's path instead of the
		// output path.
		std::string message;	// after OUT
	} kCases[] = {
		{"TOC", &manyLinks, &info, ": the TOC section of "},
		{"attributes", &manyLinks, &longDescription,
			": the package attributes section of 1048"},
		{"time", &before1970, &info, ""},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		RefusalScene scene;
		Error error;
		CompressionChoice none;
		// Uncompressed, the long runs of 't' and 'd' keep their full size.
		none.fAlgorithm = kpkg::kCompressionNone;
		EXPECT_FALSE(package_build(*testCase.root, *testCase.info, none,
			scene.Out(), error));
		if (testCase.message.empty()) {
			EXPECT_EQ(error.Message(), "/made-up/link0: modified before 1970");
		} else {
			std::string start = scene.Out() + testCase.message;
			EXPECT_EQ(error.Message().compare(0, start.size(), start), 0)
				<< error.Message();
		}
		scene.ExpectUntouched();
	}
}


// A source file that changes after the tree was read fails the build
// half way, after the package has been started.
TEST(MkkpkgRefusal, FailureWhileWritingKeepsTheOldPackage)
{
	const struct {
		const char* title;
		std::function<void(const std::string&)> change;
		std::string reason;
	} kCases[] = {
		{"removed", [](const std::string& path) { unlink(path.c_str()); },
			": cannot open: No such file or directory"},
		// opened without blocking on it, and refused
		{"replaced by a FIFO", [](const std::string& path) {
				unlink(path.c_str());
				mkfifo(path.c_str(), 0644);
			}, ": is no longer a regular file"},
		{"replaced by a link", [](const std::string& path) {
				unlink(path.c_str());
				// The link leads to an existing regular file, so following it would succeed and
				// pack the wrong contents. The expected text is that of ELOOP, which open() gives
				// for a link when told not to follow it.
				EXPECT_EQ(symlink("first", path.c_str()), 0);
			}, ": cannot open: Too many levels of symbolic links"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.title);
		RefusalScene scene;
		scene.Tree().File("first", std::string(100000, '1'));
		scene.Tree().File("second", std::string(100000, '2'));

		SourceEntry root;
		Error error;
		// The tree must be read before the change, so that it still records "second" as a regular
		// file. Without a tree the remaining steps mean nothing, hence ASSERT.
		ASSERT_TRUE(source_tree_read(scene.Source(), root, error))
			<< error.Message();
		std::string changed = scene.Source() + "/second";
		testCase.change(changed);
		PackageInfo info;
		info.fName = "demo";
		info.fVersion = "1";
		EXPECT_FALSE(package_build(root, info, CompressionChoice(),
			scene.Out(), error));
		EXPECT_EQ(error.Message(), changed + testCase.reason);
		scene.ExpectUntouched();
	}
}
