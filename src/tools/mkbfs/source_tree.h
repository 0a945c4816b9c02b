#ifndef MKBFS_SOURCE_TREE_H
#define MKBFS_SOURCE_TREE_H

// The directory tree a volume is built from, as read from the host before
// anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

struct SourceNode {
	enum Kind { kDirectory, kFile, kSymlink };

	Kind fKind = kDirectory;
	std::string fName;			// entry name; empty for the top directory
	std::string fPath;			// host path, read from and named in messages
	uint32_t fPermissions = 0;	// the permission bits of st_mode
	int64_t fSize = 0;			// file size in bytes
	std::string fLinkTarget;
	std::vector<SourceNode> fChildren;	// sorted as the directory's tree
};

// Reads the tree below the directory `path` (symbolic links are not
// followed). Refuses, naming the path, anything but directories, regular
// files and symbolic links.
bool source_tree_read(const std::string& path, SourceNode& root,
	Error& error);

#endif
