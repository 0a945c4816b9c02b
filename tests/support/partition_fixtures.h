#ifndef KELVO_TEST_PARTITION_FIXTURES_H
#define KELVO_TEST_PARTITION_FIXTURES_H

// The partition list as the platforms' device tests handle it: found by
// place, made by hand, and emptied together with the device list.

#include <fcntl.h>
#include <new>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/vfs.h>

inline boot::Partition*
partition_at_offset(off_t offset)
{
	for (Node* node = gPartitions.Head(); node != NULL;
			node = gPartitions.GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->offset == offset)
			return partition;
	}
	return NULL;
}


// A partition of the device made by hand, kept in gPartitions.
inline boot::Partition*
add_partition(Node* device, off_t offset, off_t size)
{
	int fd = open_node(device, O_RDONLY);
	boot::Partition* partition = new(std::nothrow) boot::Partition(fd);
	close(fd);
	partition->offset = offset;
	partition->size = size;
	gPartitions.Insert(partition);
	return partition;
}


inline void
clear_lists()
{
	while (Node* node = gPartitions.RemoveHead())
		delete static_cast<boot::Partition*>(node);
	while (Node* node = gBootDevices.RemoveHead())
		node->Release();
}

#endif
