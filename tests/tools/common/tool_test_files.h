#ifndef TOOL_TEST_FILES_H
#define TOOL_TEST_FILES_H

// What the tools' tests share: scratch directories, whole files, and
// running a tool's binary.

#include <string>
#include <vector>

// Throws std::runtime_error(what) unless `condition`: a fixture that could
// not be made.
void require(bool condition, const std::string& what);

// A fresh directory below $TMPDIR (or /tmp), removed with its contents.
class TemporaryDirectory {
public:
	TemporaryDirectory();
	~TemporaryDirectory();
	TemporaryDirectory(const TemporaryDirectory&) = delete;
	TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

	std::string operator/(const std::string& name) const
	{
		return fPath + "/" + name;
	}
	// The names in the directory, sorted.
	std::vector<std::string> Names() const;

private:
	std::string fPath;
};

struct CommandResult {
	int exitStatus;		// -1 when it was killed
	std::string errors;	// what it wrote to standard error
};

// Runs the binary `path` with these arguments, its standard output
// discarded.
CommandResult run_tool(const char* path,
	const std::vector<std::string>& arguments);

std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& contents);

#endif
