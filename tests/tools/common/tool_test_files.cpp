// Scratch directories, whole files and tool processes for the tests.

#include "tool_test_files.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

// Makes scratch directories, runs tool binaries and moves whole files between disk and memory for
// tests. run_tool builds on the rest: it sends the child's standard error to a file in a
// TemporaryDirectory, waits for the child, then reads that file back before the directory is
// removed. A directory, process or file that cannot be had makes require throw.
extern char** environ;


void
require(bool condition, const std::string& what)
{
	if (!condition)
		throw std::runtime_error(what);
}


TemporaryDirectory::TemporaryDirectory()
{
	const char* base = getenv("TMPDIR");
	// mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
	// and afterwards holds the real name.
	std::string pattern = std::string(base != nullptr ? base : "/tmp")
		+ "/tool-test-XXXXXX";
	require(mkdtemp(&pattern[0]) != nullptr, "cannot make " + pattern);
	fPath = pattern;
}


TemporaryDirectory::~TemporaryDirectory()
{
	// The error_code overload reports failure through its argument, which keeps a failed removal
	// from throwing out of the destructor.
	std::error_code ignored;
	std::filesystem::remove_all(fPath, ignored);
}


std::vector<std::string>
TemporaryDirectory::Names() const
{
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(fPath))
		names.push_back(entry.path().filename());
	// directory_iterator promises no order, so sorting makes the result comparable.
	std::sort(names.begin(), names.end());
	return names;
}


CommandResult
run_tool(const char* path, const std::vector<std::string>& arguments)
{
	TemporaryDirectory scratch;
	std::string errorsPath = scratch / "stderr";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

	// These copies own the argument text; argv only points into them, so they must not change
	// until the spawn is done.
	std::vector<std::string> all = {path};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);

	pid_t child;
	int spawned = posix_spawn(&child, path, &actions, nullptr, argv.data(),
		environ);
	posix_spawn_file_actions_destroy(&actions);
	require(spawned == 0, std::string("cannot run ") + path);
	int status;
	// The child must have ended before its error file is read, or the text could be incomplete.
	require(waitpid(child, &status, 0) == child,
		std::string("cannot wait for ") + path);
	CommandResult result;
	result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	result.errors = read_whole_file(errorsPath);
	return result;
}


std::string
read_whole_file(const std::string& path)
{
	std::ifstream stream(path, std::ios::binary);
	require(stream.good(), "cannot read " + path);
	return std::string(std::istreambuf_iterator<char>(stream), {});
}


void
write_whole_file(const std::string& path, const std::string& contents)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(contents.data(), contents.size());
	require(stream.good(), "cannot write " + path);
}
