#ifndef MKBFS_VOLUME_PLACEMENT_H
#define MKBFS_VOLUME_PLACEMENT_H

// Where in an existing disk image a volume goes, and how large it may be:
// at a byte offset that is a multiple of 512 and, when the image holds a
// GPT or MBR, inside the partition that starts there; or in the partition
// given by its number, whose size is then the volume's unless --size asks
// for less.

#include <cstdint>
#include <string>

#include "error.h"
#include "partition_table.h"

struct VolumePlacement {
	int64_t fOffset = 0;
	// the partition holding the volume; fNumber 0 when the image has no
	// partition table
	ImagePartition fPartition;
};

// Decides the offset from --partition-offset `offset` (partition 0) or from
// `partition`, reading the image's partition table; refuses an unaligned
// offset, an offset no partition starts at, a missing partition and an
// extended one (its first sector holds the chain of logical partitions).
bool volume_place(const std::string& imagePath, int64_t offset,
	uint32_t partition, VolumePlacement& placement, Error& error);

// Refuses a volume of `bytes` larger than its partition.
bool volume_placement_check(const VolumePlacement& placement,
	const std::string& imagePath, int64_t bytes, Error& error);

#endif
