// Walking the host directory tree into SourceEntries.

#include "source_tree.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Builds the entry tree by mutual recursion: read_children lists and sorts a directory, then
// read_entry examines each child and returns to read_children for a subdirectory. The first
// failure ends the walk and can leave the tree partly filled, so the result counts only after
// success. source_tree_read starts at the children, which leaves the root's permissions and times
// at their defaults.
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


bool read_entry(SourceEntry& entry, Error& error);


bool
read_children(SourceEntry& directory, Error& error)
{
	std::error_code code;
	// Errors from opening and from advancing both land in `code`, which ends the loop and is
	// reported after it.
	fs::directory_iterator iterator(directory.fPath, code);
	for (; !code && iterator != fs::directory_iterator();
			iterator.increment(code)) {
		SourceEntry child;
		child.fName = iterator->path().filename().string();
		child.fPath = directory.fPath + "/" + child.fName;
		directory.fChildren.push_back(std::move(child));
	}
	if (code) {
		return error.Set(directory.fPath, "cannot read the directory: "
			+ code.message());
	}

	// Directory iteration has no defined order, so sorting makes the order of the tree repeatable.
	// It is done before the recursion, while the entries are still small to move.
	std::sort(directory.fChildren.begin(), directory.fChildren.end(),
		[](const SourceEntry& a, const SourceEntry& b) {
			return a.fName < b.fName;
		});
	for (SourceEntry& child : directory.fChildren) {
		if (!read_entry(child, error))
			return false;
	}
	return true;
}


bool
read_entry(SourceEntry& entry, Error& error)
{
	struct stat status;
	// lstat describes a link itself, so a link to a directory is recorded as a link and cannot
	// lead the walk into a cycle.
	if (lstat(entry.fPath.c_str(), &status) != 0)
		return error.SetFromErrno(entry.fPath, "cannot examine");
	// The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine access
	// bits.
	entry.fPermissions = status.st_mode & 07777;
	entry.fModifiedSeconds = status.st_mtim.tv_sec;
	entry.fModifiedNanoseconds = status.st_mtim.tv_nsec;

	switch (status.st_mode & S_IFMT) {
		case S_IFDIR:
			entry.fKind = SourceEntry::kDirectory;
			return read_children(entry, error);
		case S_IFREG:
			entry.fKind = SourceEntry::kFile;
			return true;
		case S_IFLNK: {
			entry.fKind = SourceEntry::kSymlink;
			std::error_code code;
			entry.fLinkTarget = fs::read_symlink(entry.fPath, code).string();
			if (code) {
				return error.Set(entry.fPath, "cannot read the link: "
					+ code.message());
			}
			return true;
		}
		default:
			return error.Set(entry.fPath, std::string("unsupported file type (")
				+ unsupported_type_name(status.st_mode) + ")");
	}
}

}	// namespace


bool
source_tree_read(const std::string& path, SourceEntry& root, Error& error)
{
	root = SourceEntry();
	// "dir/" would make every message name "dir//entry"
	root.fPath = path;
	// The last character stays, so "/" is kept and "///" becomes "/".
	while (root.fPath.size() > 1 && root.fPath.back() == '/')
		root.fPath.pop_back();
	struct stat status;
	// stat follows links, so the top directory may itself be given through one.
	if (stat(root.fPath.c_str(), &status) != 0)
		return error.SetFromErrno(path, "cannot examine");
	if (!S_ISDIR(status.st_mode))
		return error.Set(path, "not a directory");
	return read_children(root, error);
}
