// gpt_probe BLOCK_SIZE IMAGE: scans a disk image as the scanner scans a
// device, but with the given block size for the whole disk, and prints the
// partitions it keeps, one a line: offset, size, block size, type and name,
// the texts as hexadecimal bytes ("-" for none), so that the fixture tests
// can compare disks of any block size byte for byte.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <boot/heap.h>
#include <boot/partitions.h>
#include <host/host_file.h>
#include <host/process.h>

namespace {

void
print_text(const char* text)
{
	if (text == NULL) {
		host_write_string(HOST_STDOUT, " -");
		return;
	}
	host_write_string(HOST_STDOUT, " ");
	if (text[0] == '\0')
		host_write_string(HOST_STDOUT, "\"\"");
	for (const uint8* byte = (const uint8*)text; *byte != 0; byte++) {
		char hex[3];
		snprintf(hex, sizeof(hex), "%02x", *byte);
		host_write_string(HOST_STDOUT, hex);
	}
}


int
fail(const char* message)
{
	host_write_string(HOST_STDERR, message);
	return 1;
}

}	// namespace


int
host_main(int argc, char** argv)
{
	if (argc != 3)
		return fail("usage: gpt_probe BLOCK_SIZE IMAGE\n");
	char* end;
	uint32 blockSize = strtoul(argv[1], &end, 10);
	if (*end != '\0' || blockSize == 0)
		return fail("gpt_probe: the block size is a positive number\n");

	stage2_args args = {};
	if (heap_init(&args) != STATUS_OK)
		return fail("gpt_probe: no heap\n");
	HostFileNode* image;
	if (host_file_open(argv[2], false, &image) != STATUS_OK)
		return fail("gpt_probe: the image cannot be opened\n");
	int fd = open_node(image, O_RDONLY);
	boot::Partition* device = new(std::nothrow) boot::Partition(fd);
	if (fd < 0 || device == NULL)
		return fail("gpt_probe: the image cannot be scanned\n");
	device->block_size = blockSize;
	device->size = device->Size();
	gPartitions.Insert(device);
	device->Scan(false);

	for (Node* node = gPartitions.Head(); node != NULL;
			node = gPartitions.GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition == device)
			continue;
		char numbers[80];
		snprintf(numbers, sizeof(numbers), "%lld %lld %u",
			(long long)partition->offset, (long long)partition->size,
			(unsigned)partition->block_size);
		host_write_string(HOST_STDOUT, numbers);
		print_text(partition->type);
		print_text(partition->name);
		host_write_string(HOST_STDOUT, "\n");
	}
	return 0;
}
