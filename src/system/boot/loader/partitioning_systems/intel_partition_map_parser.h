#ifndef KELVO_INTEL_PARTITION_MAP_PARSER_H
#define KELVO_INTEL_PARTITION_MAP_PARSER_H

// Reads the master boot record of a session and every extended boot record
// chain behind it into a PartitionMap.

#include "intel_partition_map.h"

namespace Intel {

class PartitionMapParser {
public:
	PartitionMapParser(int fd, int64 sessionOffset, int64 sessionSize,
		uint32 blockSize);
	~PartitionMapParser();

	status_code Parse(PartitionMap* map);

private:
	PartitionMapParser(const PartitionMapParser&) = delete;
	PartitionMapParser& operator=(const PartitionMapParser&) = delete;

	status_code _ParsePrimary(const partition_table* table);
	status_code _ParseExtended(PrimaryPartition* primary, int64 offset);
	status_code _ReadPartitionTable(int64 offset,
		partition_table* table = NULL);
	status_code _ReadExactly(int64 position, void* buffer, size_t size,
		const char* what);

	int fFD;
	uint32 fBlockSize;
	int64 fSessionOffset;
	int64 fSessionSize;
	partition_table* fTableBuffer;
	PartitionMap* fMap;
};

}	// namespace Intel

#endif
