#ifndef MKKPKG_TEST_TREE_H
#define MKKPKG_TEST_TREE_H

// Source trees made at test time, what a reader must find in a package
// made from them, and running mkkpkg.

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "kpkg_reader.h"
#include "tool_test_files.h"

// Builds a tree below `root`, each entry with its own modification time,
// and remembers each as a kpkg_check::Entry.
class TestTree {
public:
	explicit TestTree(const std::string& root);

	void Directory(const std::string& path, mode_t permissions = 0755);
	void File(const std::string& path, const std::string& contents,
		mode_t permissions = 0644);
	void Symlink(const std::string& path, const std::string& target);

	// Gives every entry its recorded time; directories last, since adding
	// entries changes theirs.
	void ApplyTimes();

	const std::string& Root() const { return fRoot; }
	const std::map<std::string, kpkg_check::Entry>& Expected() const
		{ return fExpected; }

private:
	kpkg_check::Entry& _Add(const std::string& path, char kind);

	std::string fRoot;
	std::map<std::string, kpkg_check::Entry> fExpected;
};

// The package's entries equal the expected ones: paths, kinds,
// permissions, times, contents and link targets.
void expect_entries(const std::map<std::string, kpkg_check::Entry>& found,
	const std::map<std::string, kpkg_check::Entry>& expected);

// Deterministic bytes that do not compress.
std::string noise_bytes(size_t size, uint32_t seed);

// Runs the mkkpkg binary with these arguments; standard error is kept.
CommandResult run_mkkpkg(const std::vector<std::string>& arguments);

#endif
