// The disk images of the command line as the machine's block devices, in
// command-line order. The first image stands for the disk the firmware
// started the loader from.
//
// Where the host differs from the firmware platform:
// - The boot device is the first image alone; the firmware platform cannot
//   tell its boot disk and offers every disk at once.
// - Boot partitions: the host knows which disk each partition was read
//   from and never offers one of another disk. On a disk with a GPT header
//   in block 1 only BFS partitions qualify, as on the firmware platform,
//   but each is checked against its entry as it lies on the disk (place
//   and size) rather than against the partitioning module's parsed copy.
// - The disk identifier's fifth check sum is taken from a block chosen as
//   if the clock read 0 (the host has no firmware clock), so that it is the
//   same on every run.
// - Writes reach an image only with --writable; the firmware platform's
//   block devices refuse them all.

#include <string.h>

#include <boot/gpt_records.h>
#include <boot/heap.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <generic/boot_disk_description.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_platform.h"

namespace {

// The disk nodes are the host files of the images.
HostFileNode*
listed_disk(NodeList* devices, const char* path)
{
	for (Node* device = devices->Head(); device != NULL;
			device = devices->GetNext(device)) {
		HostFileNode* disk = static_cast<HostFileNode*>(device);
		if (strcmp(disk->Path(), path) == 0)
			return disk;
	}
	return NULL;
}


// The disks (their option strings) that could not be opened: each is left
// out, and said to be, once.
const char* sLeftOut[HOST_MAX_DISKS];


// A disk that cannot be opened any more (or not for writing, with
// --writable) is left out, which the user is told.
status_code
add_disk(int32 index, NodeList* devices)
{
	const char* path = gHostOptions.disks[index];
	if (sLeftOut[index] == path)
		return STATUS_NO_SUCH_ENTRY;
	if (listed_disk(devices, path) != NULL)
		return STATUS_OK;

	HostFileNode* node;
	status_code status = host_file_open(path, gHostOptions.writable, &node);
	if (status != STATUS_OK) {
		dprintf("host/devices: cannot open disk %d \"%s\": %s\n", (int)index,
			path, strerror(status));
		host_report_failure("--disk", path, status, " (the disk is left out)");
		sLeftOut[index] = path;
		return status;
	}
	node->SetBlockSize(gHostOptions.blockSize);
	dprintf("host/devices: disk %d \"%s\": %ld bytes, block size %u%s\n",
		(int)index, path, (long)node->Size(), (unsigned)node->BlockSize(),
		gHostOptions.writable ? ", writable" : "");
	devices->Insert(node);
	return STATUS_OK;
}


bool
read_fully(Node* device, off_t position, void* buffer, size_t size)
{
	return device->ReadAt(NULL, position, buffer, size) == (ssize_t)size;
}


// A partition of a GPT disk qualifies when the entry the partitioning
// module made it from (its cookie) still describes it and is BFS.
bool
gpt_partition_qualifies(Node* device, boot::Partition* partition,
	const gpt_table_header& header)
{
	uint32 blockSize = device->BlockSize();
	uint64 index = (addr_t)partition->cookie;
	gpt_partition_entry entry;
	if (index >= header.entry_count
		|| !read_fully(device, header.entries_block * blockSize
			+ index * header.entry_size, &entry, sizeof(entry))) {
		dprintf("host/devices: partition %p: no entry %lu on the disk\n",
			partition, (unsigned long)index);
		return false;
	}
	if ((int64)(entry.start_block * blockSize) != partition->offset
		|| (int64)((entry.end_block - entry.start_block + 1) * blockSize)
			!= partition->size) {
		dprintf("host/devices: partition %p: entry %lu differs from it\n",
			partition, (unsigned long)index);
		return false;
	}
	if (entry.partition_type != kBFSPartitionType) {
		dprintf("host/devices: partition %p: entry %lu with GPT header, but "
			"not BFS\n", partition, (unsigned long)index);
		return false;
	}
	dprintf("host/devices: partition %p: entry %lu is BFS\n", partition,
		(unsigned long)index);
	return true;
}


bool
device_contains_partition(Node* device, boot::Partition* partition,
	const gpt_table_header* gptHeader)
{
	if (partition->Device() != device) {
		dprintf("host/devices: partition %p is on another disk\n", partition);
		return false;
	}
	if (partition->offset < 0 || partition->size < 0
		|| partition->offset + partition->size > device->Size()) {
		dprintf("host/devices: partition %p out of bounds\n", partition);
		return false;
	}
	// the whole disk is no entry of its map
	if (gptHeader != NULL && partition->offset > 0)
		return gpt_partition_qualifies(device, partition, *gptHeader);
	return true;
}


}	// namespace


status_code
platform_add_boot_device(stage2_args* args, NodeList* devicesList)
{
	if (gHostOptions.diskCount == 0) {
		dprintf("host/devices: no disk images given\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return add_disk(0, devicesList);
}


status_code
platform_add_block_devices(stage2_args* args, NodeList* devicesList)
{
	for (int32 i = 0; i < gHostOptions.diskCount; i++)
		add_disk(i, devicesList);
	if (devicesList->IsEmpty()) {
		dprintf("host/devices: no block devices\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return STATUS_OK;
}


status_code
platform_get_boot_partitions(stage2_args* args, Node* bootDevice,
	NodeList* partitions, PartitionList* bootPartitions)
{
	gpt_table_header header;
	bool isGPT = read_fully(bootDevice, bootDevice->BlockSize(), &header,
			sizeof(header))
		&& memcmp(header.signature, "EFI PART", sizeof(header.signature)) == 0;

	for (Node* node = partitions->Head(); node != NULL;
			node = partitions->GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (!device_contains_partition(bootDevice, partition,
				isGPT ? &header : NULL)) {
			continue;
		}
		status_code status = bootPartitions->Add(partition);
		if (status != STATUS_OK)
			return status;
		dprintf("host/devices: boot partition %p of disk %p\n", partition,
			bootDevice);
	}

	if (bootPartitions->IsEmpty()) {
		dprintf("host/devices: no boot partitions\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return STATUS_OK;
}


status_code
platform_register_boot_device(Node* device)
{
	dprintf("host/devices: boot disk %p\n", device);
	if (describe_boot_disk(device, 0) != STATUS_OK)
		dprintf("host/devices: the boot disk could not be described\n");
	return STATUS_OK;
}


status_code
host_set_up_loader(stage2_args* args)
{
	status_code status = heap_init(args);
	if (status == STATUS_OK)
		status = vfs_init(args);
	return status;
}


status_code
host_set_up_disks(stage2_args* args)
{
	status_code status = host_set_up_loader(args);
	if (status == STATUS_OK)
		status = platform_add_boot_device(args, &gBootDevices);
	if (status == STATUS_OK)
		status = platform_add_block_devices(args, &gBootDevices);
	return status;
}


int32
host_disk_index(Node* device)
{
	for (int32 i = 0; i < gHostOptions.diskCount; i++) {
		if (listed_disk(&gBootDevices, gHostOptions.disks[i]) == device)
			return i;
	}
	return -1;
}


const char*
host_disk_image(Node* device)
{
	int32 index = host_disk_index(device);
	return index >= 0 ? gHostOptions.disks[index] : NULL;
}


status_code
host_scan_disk(const char* command, Node* device, bool isBootDevice)
{
	host_forward_scanner_warnings(command);
	status_code status = add_partitions_for(device, false, isBootDevice);
	host_forward_scanner_warnings(NULL);
	return status;
}


// The partitions the scanner holds: those it kept, and the children of a
// partition it is scanning. Searched without the scanner's Lookup, which
// logs, since the log asks.
static boot::Partition*
find_partition(const NodeList& list, int32 id)
{
	for (Node* node = list.Head(); node != NULL; node = list.GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->id == id)
			return partition;
		boot::Partition* child = find_partition(partition->Children(), id);
		if (child != NULL)
			return child;
	}
	return NULL;
}


const char*
host_partition_image(int32 id)
{
	boot::Partition* partition = find_partition(gPartitions, id);
	return partition != NULL ? host_disk_image(partition->Device()) : NULL;
}
