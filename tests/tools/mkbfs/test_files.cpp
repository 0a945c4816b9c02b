// Temporary trees and the mkbfs process for the tests.

#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;


static void
check(bool condition, const std::string& what)
{
	if (!condition)
		throw std::runtime_error(what);
}


TemporaryDirectory::TemporaryDirectory()
{
	const char* base = getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr ? base : "/tmp")
		+ "/mkbfs-test-XXXXXX";
	check(mkdtemp(&pattern[0]) != nullptr, "cannot make " + pattern);
	fPath = pattern;
}


TemporaryDirectory::~TemporaryDirectory()
{
	std::error_code ignored;
	std::filesystem::remove_all(fPath, ignored);
}


std::vector<std::string>
TemporaryDirectory::Names() const
{
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(fPath))
		names.push_back(entry.path().filename());
	std::sort(names.begin(), names.end());
	return names;
}


SourceTree::SourceTree(const std::string& root, mode_t permissions)
	:
	fRoot(root)
{
	check(mkdir(root.c_str(), 0700) == 0 && chmod(root.c_str(), permissions)
		== 0, "cannot make " + root);
	bfs_check::FoundNode& node = fExpected[""];
	node.kind = 'd';
	node.permissions = permissions;
}


void
SourceTree::Directory(const std::string& path, mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	check(mkdir(full.c_str(), 0700) == 0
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
	check(chmod(full.c_str(), permissions) == 0, "cannot chmod " + full);
	bfs_check::FoundNode& node = fExpected["/" + path];
	node.kind = 'f';
	node.permissions = permissions;
	node.data = contents;
}


void
SourceTree::Symlink(const std::string& path, const std::string& target)
{
	std::string full = fRoot + "/" + path;
	check(symlink(target.c_str(), full.c_str()) == 0, "cannot link " + full);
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
	std::vector<std::string> foundPaths;
	for (const auto& entry : found)
		foundPaths.push_back(entry.first);
	std::vector<std::string> expectedPaths;
	for (const auto& entry : expected)
		expectedPaths.push_back(entry.first);
	EXPECT_EQ(foundPaths, expectedPaths);

	for (const auto& entry : expected) {
		auto match = found.find(entry.first);
		if (match == found.end())
			continue;
		SCOPED_TRACE("path \"" + entry.first + "\"");
		const bfs_check::FoundNode& is = match->second;
		const bfs_check::FoundNode& should = entry.second;
		EXPECT_EQ(is.kind, should.kind);
		EXPECT_EQ(is.permissions, should.permissions);
		EXPECT_EQ(is.longLink, should.longLink);
		EXPECT_EQ(is.data.size(), should.data.size());
		// not EXPECT_EQ: the contents may be megabytes
		EXPECT_TRUE(is.data == should.data) << "contents differ";
	}
}


std::string
pattern_bytes(size_t size, uint64_t seed)
{
	std::string bytes(size, '\0');
	uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
	for (size_t i = 0; i < size; i += 8) {
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		uint64_t word = state;
		for (size_t j = i; j < std::min(size, i + 8); j++, word >>= 8)
			bytes[j] = char(word);
	}
	return bytes;
}


CommandResult
run_mkbfs(const std::vector<std::string>& arguments)
{
	TemporaryDirectory scratch;
	std::string errorsPath = scratch / "stderr";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

	std::vector<std::string> all = {MKBFS_PATH};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);

	pid_t child;
	int spawned = posix_spawn(&child, MKBFS_PATH, &actions, nullptr,
		argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	check(spawned == 0, "cannot run " MKBFS_PATH);
	int status;
	check(waitpid(child, &status, 0) == child, "cannot wait for mkbfs");
	CommandResult result;
	result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	result.errors = read_whole_file(errorsPath);
	return result;
}


std::string
read_whole_file(const std::string& path)
{
	std::ifstream stream(path, std::ios::binary);
	check(stream.good(), "cannot read " + path);
	return std::string(std::istreambuf_iterator<char>(stream), {});
}


void
write_whole_file(const std::string& path, const std::string& contents)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(contents.data(), contents.size());
	check(stream.good(), "cannot write " + path);
}


int
run_shell(const std::string& script)
{
	int status = std::system(script.c_str());
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
