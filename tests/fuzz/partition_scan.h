#ifndef KELVO_FUZZ_PARTITION_SCAN_H
#define KELVO_FUZZ_PARTITION_SCAN_H

#include <boot/partitions.h>

// Identifies the input as a whole disk of 512-byte blocks with the module
// and, when it accepts it, scans it as the partition scanner does.
void fuzz_scan_partition_map(const uint8* data, size_t size,
	partition_module_info& module);

#endif
