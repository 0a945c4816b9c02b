// Temporary files that become the target by rename.

#include "replacement_file.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"


// Create opens a hidden temporary file beside the target, the caller writes through its
// descriptor, and Commit flushes, closes and renames it. fFD and fTemporaryPath record what is
// still to be cleaned up, so _Discard can run after any step.
ReplacementFile::~ReplacementFile()
{
	_Discard();
}


void
ReplacementFile::_Discard()
{
	if (fFD >= 0)
		close(fFD);
	fFD = -1;
	if (!fTemporaryPath.empty())
		unlink(fTemporaryPath.c_str());
	fTemporaryPath.clear();
}


bool
ReplacementFile::Create(const std::string& path, const char* tool,
	mode_t mode, Error& error)
{
	fPath = path;
	size_t slash = path.rfind('/');
	std::string directory = slash == std::string::npos ? ""
		: path.substr(0, slash + 1);
	std::string name = slash == std::string::npos ? path
		: path.substr(slash + 1);
	std::string pattern = directory + "." + name + "." + tool + "-XXXXXX";
	// mkstemp replaces the X's in place, so pattern holds the real name only afterwards. For
	// "out/disk.img" and tool "mk" it starts as "out/.disk.img.mk-XXXXXX".
	fFD = mkstemp(&pattern[0]);
	if (fFD < 0)
		return error.SetFromErrno(path, "cannot create a temporary file");
	fTemporaryPath = pattern;
	if (fchmod(fFD, mode) != 0)
		return error.SetFromErrno(fTemporaryPath, "cannot set its mode");
	return true;
}


bool
ReplacementFile::Commit(Error& error)
{
	if (fsync(fFD) != 0)
		return error.SetFromErrno(fTemporaryPath, "cannot flush");
	int fd = fFD;
	// Given up before close, so that _Discard cannot close the descriptor a second time if close
	// fails.
	fFD = -1;
	if (close(fd) != 0)
		return error.SetFromErrno(fTemporaryPath, "cannot close");
	if (rename(fTemporaryPath.c_str(), fPath.c_str()) != 0)
		return error.SetFromErrno(fPath, "cannot replace");
	fTemporaryPath.clear();
	return true;
}


mode_t
new_file_mode()
{
	// The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
	// 0644.
	mode_t mask = umask(0);
	umask(mask);
	return 0666 & ~mask;
}
