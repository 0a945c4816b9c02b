#ifndef MKKPKG_PACKAGE_BUILD_H
#define MKKPKG_PACKAGE_BUILD_H

// From a source tree and the package's description to a finished package
// file: checks, the heap with file data, TOC and package attributes, the
// header, and the rename over the target.

#include <string>

#include "chunk_compressor.h"
#include "error.h"
#include "package_info.h"
#include "source_tree.h"

// Everything that can be checked before the first byte is checked first;
// on any failure the target is left as it was.
bool package_build(const SourceEntry& root, const PackageInfo& info,
	const CompressionChoice& compression, const std::string& target,
	Error& error);

#endif
