#ifndef MKBFS_PARTITION_TABLE_H
#define MKBFS_PARTITION_TABLE_H

// The partitions that a disk image's GPT or MBR describes, read so that a
// volume written into the image stays inside its partition. Sectors are
// 512 bytes, as sgdisk and sfdisk write them to image files.

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

struct ImagePartition {
	// as sgdisk and sfdisk count: GPT entries from 1; MBR primary entries
	// 1 to 4, logical partitions from 5 in the order of their chain
	uint32_t fNumber = 0;
	int64_t fOffset = 0;		// bytes
	int64_t fSize = 0;			// bytes
	// an MBR extended partition, which holds the chain of logical ones
	bool fExtended = false;
};

struct PartitionTable {
	enum Kind { kNone, kGPT, kMBR };

	Kind fKind = kNone;
	std::vector<ImagePartition> fPartitions;

	// "GPT" or "MBR"
	const char* KindName() const;
	const ImagePartition* Find(uint32_t number) const;
	const ImagePartition* FindStartingAt(int64_t offset) const;

private:
	template<typename Match>
	const ImagePartition* _FindIf(Match match) const;
};

// Reads the table of the image `path`. An image without one gives kNone; a
// table that is there but damaged (a bad checksum, entries outside the
// image, a broken chain of logical partitions) is refused, since nothing
// could be placed inside it safely.
bool partition_table_read(const std::string& path, PartitionTable& table,
	Error& error);

#endif
