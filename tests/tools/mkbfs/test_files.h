#ifndef MKBFS_TEST_FILES_H
#define MKBFS_TEST_FILES_H

// Source trees made at test time, and running mkbfs on them.

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "bfs_reader.h"
#include "tool_test_files.h"

// Creates a tree below `root` and remembers what a reader must find in the
// volume made from it, in the form bfs_check::Image::ReadTree returns (the
// root's data, its name, is the volume name: the caller fills it in).
class SourceTree {
public:
	SourceTree(const std::string& root, mode_t permissions = 0755);

	void Directory(const std::string& path, mode_t permissions = 0755);
	void File(const std::string& path, const std::string& contents,
		mode_t permissions = 0644);
	void Symlink(const std::string& path, const std::string& target);

	const std::string& Root() const { return fRoot; }
	std::map<std::string, bfs_check::FoundNode>& Expected()
		{ return fExpected; }

private:
	std::string fRoot;
	std::map<std::string, bfs_check::FoundNode> fExpected;
};

// What was found equals what was expected: the same paths, and for each the
// kind, permissions, contents or link text and link kind (not the blocks).
void expect_same_tree(const std::map<std::string, bfs_check::FoundNode>& found,
	const std::map<std::string, bfs_check::FoundNode>& expected);

// Deterministic bytes that differ at every offset.
std::string pattern_bytes(size_t size, uint64_t seed);

// Runs the mkbfs binary with these arguments.
CommandResult run_mkbfs(const std::vector<std::string>& arguments);

// Runs a shell script (for the tools that make fixtures: sgdisk, sfdisk);
// its exit status, -1 when it was killed.
int run_shell(const std::string& script);

#endif
