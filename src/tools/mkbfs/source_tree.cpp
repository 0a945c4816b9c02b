// Walking the host directory tree into SourceNodes.

#include "source_tree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bplus_tree.h"


// Builds a tree of SourceNodes in memory from a host directory, depth first. source_tree_read
// checks the top path and passes it to source_read_node, which switches on the file type;
// directories go on to source_read_directory, which calls source_read_node again for each entry.
// Regular files give only their size here, while links have their text read. The first failure
// ends the walk and leaves the tree partly filled.
static const char*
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


static bool
source_read_link(SourceNode& node, off_t sizeHint, Error& error)
{
	std::string target(std::max<off_t>(sizeHint, 64), '\0');
	while (true) {
		ssize_t length = readlink(node.fPath.c_str(), &target[0],
			target.size());
		if (length < 0)
			return error.SetFromErrno(node.fPath, "cannot read the link");
		// readlink cuts a long target off without an error, so a result that fills the buffer may
		// be incomplete and only a shorter one is accepted. A target of 64 bytes fills the first
		// buffer of 64 and is read again with 128.
		if (size_t(length) < target.size()) {
			target.resize(length);
			break;
		}
		target.resize(target.size() * 2);
	}
	node.fLinkTarget = target;
	node.fSize = int64_t(target.size());
	return true;
}


static bool source_read_directory(SourceNode& directory, Error& error);


static bool
source_read_node(SourceNode& node, const struct stat& status, Error& error)
{
	node.fPermissions = status.st_mode & 07777;
	switch (status.st_mode & S_IFMT) {
		case S_IFDIR:
			node.fKind = SourceNode::kDirectory;
			return source_read_directory(node, error);
		case S_IFREG:
			node.fKind = SourceNode::kFile;
			node.fSize = status.st_size;
			return true;
		case S_IFLNK:
			node.fKind = SourceNode::kSymlink;
			return source_read_link(node, status.st_size, error);
		default:
			return error.Set(node.fPath, std::string("unsupported file type (")
				+ unsupported_type_name(status.st_mode) + ")");
	}
}


static bool
source_read_directory(SourceNode& directory, Error& error)
{
	DIR* stream = opendir(directory.fPath.c_str());
	if (stream == NULL)
		return error.SetFromErrno(directory.fPath, "cannot open the directory");

	std::vector<std::string> names;
	// readdir returns NULL both at the end and on failure; only errno tells the two apart, so it
	// must be 0 beforehand.
	errno = 0;
	while (struct dirent* entry = readdir(stream)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	bool failed = errno != 0;
	closedir(stream);
	if (failed)
		return error.SetFromErrno(directory.fPath, "cannot read the directory");

	// readdir gives the names in no particular order.
	std::sort(names.begin(), names.end(), tree_key_less);
	// Sized once before the loop, so that the reference to a child stays valid while the recursion
	// fills it.
	directory.fChildren.resize(names.size());
	for (size_t i = 0; i < names.size(); i++) {
		SourceNode& child = directory.fChildren[i];
		child.fName = names[i];
		child.fPath = directory.fPath + "/" + names[i];
		struct stat status;
		if (lstat(child.fPath.c_str(), &status) != 0)
			return error.SetFromErrno(child.fPath, "cannot examine");
		if (!source_read_node(child, status, error))
			return false;
	}
	return true;
}


bool
source_tree_read(const std::string& path, SourceNode& root, Error& error)
{
	root = SourceNode();
	// "dir/" would make every message name "dir//entry"
	root.fPath = path;
	while (root.fPath.size() > 1 && root.fPath.back() == '/')
		root.fPath.pop_back();
	struct stat status;
	// Unlike the lstat used for entries, stat follows a link, so the top path may itself be a link
	// to a directory.
	if (stat(root.fPath.c_str(), &status) != 0)
		return error.SetFromErrno(path, "cannot examine");
	if (!S_ISDIR(status.st_mode))
		return error.Set(path, "not a directory");
	return source_read_node(root, status, error);
}
