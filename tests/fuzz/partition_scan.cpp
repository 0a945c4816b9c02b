/*
 * Wraps the input as a disk, opens it as a node and lets the module scan it only if identification
 * returns zero or more.
 */
#include "partition_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include "memory_input.h"


void
fuzz_scan_partition_map(const uint8* data, size_t size,
	partition_module_info& module)
{
	MemoryInput input(data, size);
	boot::Partition* device = input.NewPartition();
	if (device == NULL)
		return;
	int fd = open_node(device, O_RDONLY);
	if (fd >= 0) {
		void* cookie = NULL;
		if (module.identify_partition(fd, device, &cookie) >= 0) {
			module.scan_partition(fd, device, cookie);
			// The cookie is freed whatever the scan returns.
			module.free_identify_partition_cookie(device, cookie);
		}
		close(fd);
	}
	delete device;
}
