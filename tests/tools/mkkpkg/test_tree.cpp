// Temporary trees and the mkkpkg process for the tests.

#include "test_tree.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void
require(bool condition, const std::string& what)
{
	if (!condition)
		throw std::runtime_error(what);
}

}	// namespace


ScratchDirectory::ScratchDirectory()
{
	const char* base = getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr ? base : "/tmp")
		+ "/mkkpkg-test-XXXXXX";
	require(mkdtemp(&pattern[0]) != nullptr, "cannot make " + pattern);
	fPath = pattern;
}


ScratchDirectory::~ScratchDirectory()
{
	std::error_code ignored;
	std::filesystem::remove_all(fPath, ignored);
}


std::vector<std::string>
ScratchDirectory::List() const
{
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(fPath))
		names.push_back(entry.path().filename());
	std::sort(names.begin(), names.end());
	return names;
}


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
	entry.modifiedSeconds = 1500000000 + 86400 * index;
	entry.modifiedNanoseconds = index % 3 == 0 ? 0 : 1000 * index + 7;
	return entry;
}


void
TestTree::Directory(const std::string& path, mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	require(mkdir(full.c_str(), 0700) == 0
		&& chmod(full.c_str(), permissions) == 0, "cannot make " + full);
	_Add(path, 'd').permissions = permissions;
}


void
TestTree::File(const std::string& path, const std::string& contents,
	mode_t permissions)
{
	std::string full = fRoot + "/" + path;
	write_file(full, contents);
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
		require(utimensat(AT_FDCWD, full.c_str(), times,
			AT_SYMLINK_NOFOLLOW) == 0, "cannot set the times of " + full);
	}
}


void
expect_entries(const std::map<std::string, kpkg_check::Entry>& found,
	const std::map<std::string, kpkg_check::Entry>& expected)
{
	std::vector<std::string> foundPaths, expectedPaths;
	for (const auto& entry : found)
		foundPaths.push_back(entry.first);
	for (const auto& entry : expected)
		expectedPaths.push_back(entry.first);
	EXPECT_EQ(foundPaths, expectedPaths);

	for (const auto& entry : expected) {
		auto match = found.find(entry.first);
		if (match == found.end())
			continue;
		SCOPED_TRACE("path \"" + entry.first + "\"");
		const kpkg_check::Entry& is = match->second;
		const kpkg_check::Entry& should = entry.second;
		EXPECT_EQ(is.kind, should.kind);
		EXPECT_EQ(is.permissions, should.permissions);
		EXPECT_EQ(is.modifiedSeconds, should.modifiedSeconds);
		EXPECT_EQ(is.modifiedNanoseconds, should.modifiedNanoseconds);
		EXPECT_EQ(is.linkTarget, should.linkTarget);
		EXPECT_EQ(is.data.size(), should.data.size());
		// not EXPECT_EQ: the contents may be megabytes
		EXPECT_TRUE(is.data == should.data) << "contents differ";
	}
}


std::string
noise_bytes(size_t size, uint32_t seed)
{
	std::mt19937 generator(seed);
	std::string bytes(size, '\0');
	for (char& byte : bytes)
		byte = char(generator());
	return bytes;
}


RunResult
run_mkkpkg(const std::vector<std::string>& arguments)
{
	int errors[2];
	require(pipe(errors) == 0, "cannot make a pipe");
	pid_t child = fork();
	require(child >= 0, "cannot fork");
	if (child == 0) {
		dup2(errors[1], 2);
		close(errors[0]);
		close(errors[1]);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		std::vector<std::string> all = {MKKPKG_PATH};
		all.insert(all.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& argument : all)
			argv.push_back(&argument[0]);
		argv.push_back(nullptr);
		execv(MKKPKG_PATH, argv.data());
		_exit(127);
	}
	close(errors[1]);
	RunResult result;
	char buffer[4096];
	for (ssize_t length; (length = read(errors[0], buffer, sizeof(buffer)))
			> 0;)
		result.errors.append(buffer, length);
	close(errors[0]);
	int status;
	require(waitpid(child, &status, 0) == child, "cannot wait for mkkpkg");
	result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return result;
}


std::string
file_contents(const std::string& path)
{
	std::ifstream stream(path, std::ios::binary);
	require(stream.good(), "cannot read " + path);
	return std::string(std::istreambuf_iterator<char>(stream), {});
}


void
write_file(const std::string& path, const std::string& contents)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(contents.data(), contents.size());
	require(stream.good(), "cannot write " + path);
}
