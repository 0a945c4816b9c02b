// GUID partition tables: identified and scanned as the scanner does.

#include "fuzz_target.h"
#include "partition_scan.h"


void
FuzzOneInput(const uint8* data, size_t size)
{
	fuzz_scan_partition_map(data, size, gEFIPartitionModule);
}
