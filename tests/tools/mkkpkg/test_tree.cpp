// Temporary trees and the mkkpkg process for the tests.

#include "test_tree.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

#include "expect_same_entries.h"


// Makes real directory trees and keeps a record of what a package built from them should contain.
// The adding methods create the entry on disk first and then record it through _Add(), under its
// path relative to the root; the root itself must not exist yet and is not recorded. Parents have
// to be added before their contents. Recorded times reach the disk only through ApplyTimes(), so
// it belongs after the last addition and before packing. expect_entries() compares entries read
// from a package with such a record.
TestTree::TestTree(const std::string& root)
	:
	fRoot(root)
{
	require(mkdir(root.c_str(), 0755) == 0, "cannot make " + root);
}


kpkg_check::Entry&
TestTree::_Add(const std::string& path, char kind)
{
	kpkg_check::Entry& entry = fExpected[path];
	entry.kind = kind;
	// times of every kind: whole seconds, and with nanoseconds
	size_t index = fExpected.size();
	// The index counts the new entry, so it starts at 1: the first entry gets 1500086400 s and
	// 1007 ns, the third 1500259200 s and 0 ns.
	entry.modifiedSeconds = 1500000000 + 86400 * index;
	entry.modifiedNanoseconds = index % 3 == 0 ? 0 : 1000 * index + 7;
	return entry;
}


void
TestTree::Directory(const std::string& path, mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	// The umask trims the mode given to mkdir() but not that given to chmod(), so only the second
	// call yields exactly `permissions`.
	require(mkdir(full.c_str(), 0700) == 0
		&& chmod(full.c_str(), permissions) == 0, "cannot make " + full);
	_Add(path, 'd').permissions = permissions;
}


void
TestTree::File(const std::string& path, const std::string& contents,
	mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	write_whole_file(full, contents);
	// Set after writing, so that a read-only mode cannot get in the way of the contents.
	require(chmod(full.c_str(), permissions) == 0, "cannot chmod " + full);
	kpkg_check::Entry& entry = _Add(path, 'f');
	entry.permissions = permissions;
	entry.data = contents;
}


void
TestTree::Symlink(const std::string& path, const std::string& target)
{
	std::string full = fRoot + "/" + path;
	require(symlink(target.c_str(), full.c_str()) == 0, "cannot link " + full);
	kpkg_check::Entry& entry = _Add(path, 'l');
	// symlink() takes no mode; 0777 is what Linux reports for a link.
	entry.permissions = 0777;
	entry.linkTarget = target;
}


void
TestTree::ApplyTimes()
{
	// deepest paths first: a directory is stamped after its entries
	std::vector<std::string> paths;
	for (const auto& entry : fExpected)
		paths.push_back(entry.first);
	// Depth is the number of slashes: "a/b/c" has 2 and comes before "a" with 0. Entries of equal
	// depth stay in the map's path order.
	std::stable_sort(paths.begin(), paths.end(),
		[](const std::string& a, const std::string& b) {
			return std::count(a.begin(), a.end(), '/')
				> std::count(b.begin(), b.end(), '/');
		});
	for (const std::string& path : paths) {
		const kpkg_check::Entry& entry = fExpected.at(path);
		timespec times[2];
		times[0].tv_sec = times[1].tv_sec = entry.modifiedSeconds;
		times[0].tv_nsec = times[1].tv_nsec = entry.modifiedNanoseconds;
		std::string full = fRoot + "/" + path;
		// Without AT_SYMLINK_NOFOLLOW a link's time would land on its target, and a dangling link
		// would fail.
		require(utimensat(AT_FDCWD, full.c_str(), times,
			AT_SYMLINK_NOFOLLOW) == 0, "cannot set the times of " + full);
	}
}


void
expect_entries(const std::map<std::string, kpkg_check::Entry>& found,
	const std::map<std::string, kpkg_check::Entry>& expected)
{
	expect_same_entries(found, expected,
		[](const kpkg_check::Entry& is, const kpkg_check::Entry& should) {
			EXPECT_EQ(is.modifiedSeconds, should.modifiedSeconds);
			EXPECT_EQ(is.modifiedNanoseconds, should.modifiedNanoseconds);
			EXPECT_EQ(is.linkTarget, should.linkTarget);
		});
}


std::string
noise_bytes(size_t size, uint32_t seed)
{
	// The C++ standard fixes this generator's sequence, so a seed gives the same bytes with every
	// library. The conversion to char keeps the low 8 bits of each number.
	std::mt19937 generator(seed);
	std::string bytes(size, '\0');
	for (char& byte : bytes)
		byte = char(generator());
	return bytes;
}


CommandResult
run_mkkpkg(const std::vector<std::string>& arguments)
{
	return run_tool(MKKPKG_PATH, arguments);
}
