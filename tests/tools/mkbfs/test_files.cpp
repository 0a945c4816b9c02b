// Temporary trees and the mkbfs process for the tests.

#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expect_same_entries.h"


// Makes files, directories and links on disk while noting in fExpected what a reader of the
// finished volume should report. Keys are paths from the root with a leading slash, the root
// itself being "". A parent has to be made before what it holds. Alongside stand the tree
// comparison, repeatable test contents and the runners for mkbfs and shell scripts.
SourceTree::SourceTree(const std::string& root, mode_t permissions)
	:
	fRoot(root)
{
	require(mkdir(root.c_str(), 0700) == 0 && chmod(root.c_str(), permissions)
		== 0, "cannot make " + root);
	bfs_check::FoundNode& node = fExpected[""];
	node.kind = 'd';
	node.permissions = permissions;
}


void
SourceTree::Directory(const std::string& path, mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	// The umask reduces the mode given to mkdir, so chmod sets the exact permissions afterwards.
	require(mkdir(full.c_str(), 0700) == 0
		&& chmod(full.c_str(), permissions) == 0, "cannot make " + full);
	bfs_check::FoundNode& node = fExpected["/" + path];
	node.kind = 'd';
	node.permissions = permissions;
}


void
SourceTree::File(const std::string& path, const std::string& contents,
	mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	write_whole_file(full, contents);
	// After the write, because writing can clear a set-user-ID bit such as that of 04755.
	require(chmod(full.c_str(), permissions) == 0, "cannot chmod " + full);
	bfs_check::FoundNode& node = fExpected["/" + path];
	node.kind = 'f';
	node.permissions = permissions;
	node.data = contents;
}


void
SourceTree::Symlink(const std::string& path, const std::string& target)
{
	std::string full = fRoot + "/" + path;
	require(symlink(target.c_str(), full.c_str()) == 0, "cannot link " + full);
	bfs_check::FoundNode& node = fExpected["/" + path];
	node.kind = 'l';
	node.permissions = 0777;
	node.data = target;
	// the inode's data field holds 144 bytes including the NUL
	node.longLink = target.size() > 143;
}


void
expect_same_tree(const std::map<std::string, bfs_check::FoundNode>& found,
	const std::map<std::string, bfs_check::FoundNode>& expected)
{
	expect_same_entries(found, expected,
		[](const bfs_check::FoundNode& is, const bfs_check::FoundNode& should) {
			EXPECT_EQ(is.longLink, should.longLink);
		});
}


std::string
pattern_bytes(size_t size, uint64_t seed)
{
	std::string bytes(size, '\0');
	// The + 1 gives seed 0 a non-zero state; from zero the shifts would yield zeros forever.
	uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
	for (size_t i = 0; i < size; i += 8) {
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		uint64_t word = state;
		// Low byte first; a size of 10 takes 8 bytes of one word and 2 of the next.
		for (size_t j = i; j < std::min(size, i + 8); j++, word >>= 8)
			bytes[j] = char(word);
	}
	return bytes;
}


CommandResult
run_mkbfs(const std::vector<std::string>& arguments)
{
	return run_tool(MKBFS_PATH, arguments);
}


int
run_shell(const std::string& script)
{
	int status = std::system(script.c_str());
	// -1 stands for a shell that could not be started or was ended by a signal.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
