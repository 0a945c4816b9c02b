#ifndef TOOL_REPLACEMENT_FILE_H
#define TOOL_REPLACEMENT_FILE_H

// A tool's output file. It is written under a temporary name in the
// target's own directory (".NAME.TOOL-XXXXXX") and renamed over the target
// only when complete, so that a refusal or a failure half-way leaves the
// target as it was (absent, or the old file).

#include <string>
#include <sys/types.h>

class Error;

class ReplacementFile {
public:
	ReplacementFile() = default;
	ReplacementFile(const ReplacementFile&) = delete;
	ReplacementFile& operator=(const ReplacementFile&) = delete;
	// Removes the temporary file unless Commit succeeded.
	~ReplacementFile();

	// The temporary file for `path`, empty, with the permission bits `mode`.
	bool Create(const std::string& path, const char* tool, mode_t mode,
		Error& error);

	int FileDescriptor() const { return fFD; }
	// The target, and the name the file has until Commit (for messages).
	const std::string& Path() const { return fPath; }
	const std::string& TemporaryPath() const { return fTemporaryPath; }

	// Flushes the temporary file and renames it to the target's name.
	bool Commit(Error& error);

private:
	void _Discard();

	std::string fPath;
	std::string fTemporaryPath;
	int fFD = -1;
};

// The permission bits an ordinary new file gets: 0666 less the umask.
mode_t new_file_mode();

#endif
