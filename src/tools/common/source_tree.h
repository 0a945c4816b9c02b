#ifndef TOOL_SOURCE_TREE_H
#define TOOL_SOURCE_TREE_H

// The directory tree a tool's output is made of, as read from the host
// before anything is written. File contents are read later, while they are
// written.

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

struct SourceEntry {
	enum Kind { kDirectory, kFile, kSymlink };

	Kind fKind = kDirectory;
	std::string fName;			// entry name; empty for the top directory
	std::string fPath;			// host path, read from and named in messages
	uint32_t fPermissions = 0;	// the permission bits of st_mode
	int64_t fSize = 0;			// file size, or the link target's length
	int64_t fModifiedSeconds = 0;
	int64_t fModifiedNanoseconds = 0;
	std::string fLinkTarget;
	// sorted by name, bytewise (the shorter of two names that agree as far
	// as it goes sorts first)
	std::vector<SourceEntry> fChildren;
};

// Reads the tree below the directory `path` (symbolic links are not
// followed; `path` itself may be one). Refuses, naming the path, anything
// but directories, regular files and symbolic links.
bool source_tree_read(const std::string& path, SourceEntry& root,
	Error& error);

#endif
