#ifndef MKBFS_IMAGE_BUILD_H
#define MKBFS_IMAGE_BUILD_H

// From a source tree to a finished image: plan, write under a temporary
// name, rename.

#include <cstdint>
#include <string>

#include "error.h"
#include "source_tree.h"
#include "volume_plan.h"

struct ImageTarget {
	std::string fPath;
	// false: IMAGE becomes the volume; true: the volume is written into the
	// existing disk image IMAGE, at fOffset or, with fPartition, into that
	// partition of its GPT or MBR (counted from 1)
	bool fAtOffset = false;
	int64_t fOffset = 0;
	uint32_t fPartition = 0;
};

// Everything is checked before the temporary file is made: the options, the
// tree and, inside an existing image, the volume's place (volume_place).
// With fAtOffset the temporary file starts as a copy of IMAGE. On failure
// IMAGE is left as it was.
bool image_build(const SourceEntry& root, const VolumeOptions& options,
	const ImageTarget& target, Error& error);

#endif
