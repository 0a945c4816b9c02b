#ifndef MKBFS_VOLUME_WRITER_H
#define MKBFS_VOLUME_WRITER_H

// Writes a planned volume: superblock, inode blocks, block-run arrays and
// stream contents (file data copied from the source tree).

#include <cstdint>
#include <string>

#include "error.h"
#include "volume_plan.h"

// Writes into `fd` at byte `offset`, where the volume's range already reads
// as zeros, so that only what the plan holds is written. Failures name the
// source file or `imageName`.
bool volume_write(const VolumePlan& plan, int fd, int64_t offset,
	const std::string& imageName, Error& error);

#endif
