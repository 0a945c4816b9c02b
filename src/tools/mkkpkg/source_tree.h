#ifndef MKKPKG_SOURCE_TREE_H
#define MKKPKG_SOURCE_TREE_H

// The directory tree a package is made of, read from the host before the
// package is started. File contents are read later, while they are written.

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
	int64_t fModifiedSeconds = 0;
	int64_t fModifiedNanoseconds = 0;
	std::string fLinkTarget;
	std::vector<SourceEntry> fChildren;	// sorted by name, bytewise
};

// Reads the tree below the directory `path` without following symbolic
// links. Refuses, naming the path, anything but directories, regular files
// and symbolic links.
bool source_tree_read(const std::string& path, SourceEntry& root,
	Error& error);

#endif
