// Walking the host directory tree into SourceEntries.

#include "source_tree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

const char*
unsupported_type_name(mode_t mode)
{
	switch (mode & S_IFMT) {
		case S_IFIFO:
			return "FIFO";
		case S_IFSOCK:
			return "socket";
		case S_IFCHR:
			return "character device";
		case S_IFBLK:
			return "block device";
		default:
			return "file of unknown type";
	}
}


// The size comes from the target string just read, not from the stat record, so fSize and
// fLinkTarget agree.
bool
read_link(SourceEntry& entry, Error& error)
{
	std::error_code code;
	entry.fLinkTarget = std::filesystem::read_symlink(entry.fPath, code);
	if (code)
		return error.Set(entry.fPath, "cannot read the link: " + code.message());
	entry.fSize = int64_t(entry.fLinkTarget.size());
	return true;
}


// read_entry and read_directory call each other, one level of the tree per round. The first
// failure returns false through all levels and ends the walk.
bool read_directory(SourceEntry& directory, Error& error);


// The caller supplies the status, and that decides whether links are followed: source_tree_read
// passes the result of stat, read_directory that of lstat.
bool
read_entry(SourceEntry& entry, const struct stat& status, Error& error)
{
	entry.fPermissions = status.st_mode & 07777;
	entry.fModifiedSeconds = status.st_mtim.tv_sec;
	entry.fModifiedNanoseconds = status.st_mtim.tv_nsec;
	switch (status.st_mode & S_IFMT) {
		case S_IFDIR:
			entry.fKind = SourceEntry::kDirectory;
			return read_directory(entry, error);
		case S_IFREG:
			entry.fKind = SourceEntry::kFile;
			entry.fSize = status.st_size;
			return true;
		case S_IFLNK:
			entry.fKind = SourceEntry::kSymlink;
			return read_link(entry, error);
		default:
			return error.Set(entry.fPath, std::string("unsupported file type (")
				+ unsupported_type_name(status.st_mode) + ")");
	}
}


bool
read_directory(SourceEntry& directory, Error& error)
{
	DIR* stream = opendir(directory.fPath.c_str());
	if (stream == NULL)
		return error.SetFromErrno(directory.fPath, "cannot open the directory");

	std::vector<std::string> names;
	// readdir returns NULL both at the end and on an error; only errno tells them apart, so it
	// must be 0 beforehand.
	errno = 0;
	while (struct dirent* entry = readdir(stream)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	bool failed = errno != 0;
	// Closed before any child is visited, so a deep tree does not hold one open stream per level.
	closedir(stream);
	if (failed)
		return error.SetFromErrno(directory.fPath, "cannot read the directory");

	// std::string compares bytewise, the shorter first on a common prefix
	std::sort(names.begin(), names.end());
	// Sized once, before the loop, so the reference to a child stays valid while its own subtree
	// is read.
	directory.fChildren.resize(names.size());
	for (size_t i = 0; i < names.size(); i++) {
		SourceEntry& child = directory.fChildren[i];
		child.fName = names[i];
		child.fPath = directory.fPath + "/" + names[i];
		struct stat status;
		// lstat reports a link as itself. It is recorded as a symlink and not entered, so links
		// that form a cycle cannot trap the walk.
		if (lstat(child.fPath.c_str(), &status) != 0)
			return error.SetFromErrno(child.fPath, "cannot examine");
		if (!read_entry(child, status, error))
			return false;
	}
	return true;
}

}	// namespace


bool
source_tree_read(const std::string& path, SourceEntry& root, Error& error)
{
	root = SourceEntry();
	// "dir/" would make every message name "dir//entry"
	root.fPath = path;
	// The size test keeps "/" from becoming an empty path.
	while (root.fPath.size() > 1 && root.fPath.back() == '/')
		root.fPath.pop_back();
	struct stat status;
	// stat, unlike lstat, accepts a link to a directory as the top.
	if (stat(root.fPath.c_str(), &status) != 0)
		return error.SetFromErrno(path, "cannot examine");
	if (!S_ISDIR(status.st_mode))
		return error.Set(path, "not a directory");
	return read_entry(root, status, error);
}
