// Measurements of the BFS reader on a volume image, for benchmark.py (not a
// test):
//
//	bfs_benchmark extents IMAGE PATH
//		the extents of the file PATH (relative to the volume's root), one
//		"IMAGE_OFFSET LENGTH" line each, in file order
//	bfs_benchmark lookup IMAGE DIRECTORY PREFIX ENTRIES LOOKUPS
//		LOOKUPS lookups of names PREFIX0 ... PREFIX(ENTRIES - 1), in a fixed
//		pseudo-random order, in DIRECTORY (relative to the root); prints the
//		device reads and time-stamp-counter cycles per lookup
//
// The image is read through a host file node as loader-host reads it; every
// read of the device is counted.

#include <fcntl.h>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/heap.h>
#include <boot/partitions.h>
#include <boot/vfs.h>
#include <host/host_file.h>
#include <host/process.h>

#include "directory.h"
#include "stream.h"
#include "volume.h"

namespace {

class CountingDevice : public HostFileNode {
public:
	CountingDevice(int fd)
		:
		HostFileNode(fd, "image", false),
		fReads(0)
	{
	}

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		fReads++;
		return HostFileNode::ReadAt(cookie, pos, buffer, bufferSize);
	}

	int64 Reads() const { return fReads; }

private:
	int64 fReads;
};


void
print(const char* format, ...) __attribute__((format(printf, 1, 2)));


void
print(const char* format, ...)
{
	char line[256];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof(line), format, args);
	va_end(args);
	host_write_string(HOST_STDOUT, line);
}


int
fail(const char* what)
{
	host_write_string(HOST_STDERR, "bfs_benchmark: ");
	host_write_string(HOST_STDERR, what);
	host_write_string(HOST_STDERR, "\n");
	return 1;
}


// The volume on the image, as the partition scanner would find it.
BFS::Volume*
mount(const char* path, CountingDevice** _device)
{
	stage2_args args = {};
	if (heap_init(&args) != STATUS_OK || vfs_init(&args) != STATUS_OK)
		return NULL;
	int fd = host_open(path, HOST_O_RDONLY, 0);
	if (fd < 0)
		return NULL;
	CountingDevice* device = new(std::nothrow) CountingDevice(fd);
	int deviceFD = open_node(device, O_RDONLY);
	boot::Partition* partition = new(std::nothrow) boot::Partition(deviceFD);
	partition->size = device->Size();
	close(deviceFD);

	BFS::Volume* volume = new(std::nothrow) BFS::Volume(partition);
	if (volume->InitCheck() != STATUS_OK)
		return NULL;
	*_device = device;
	return volume;
}


Node*
find(BFS::Volume* volume, const char* path)
{
	Node* node;
	if (get_node_for_path(volume->RootNode(), path, &node) != STATUS_OK)
		return NULL;
	return node;
}


int
list_extents(BFS::Volume* volume, const char* path)
{
	Node* node = find(volume, path);
	if (node == NULL || (node->Type() & S_IFMT) != S_IFREG)
		return fail("no such file");
	BFS::Stream stream(*volume, (int64)node->Inode());
	off_t size = stream.data.size;
	for (off_t position = 0; position < size; ) {
		BFS::block_run run;
		off_t offset;
		if (stream.FindBlockRun(position, run, offset) != STATUS_OK)
			return fail("an extent cannot be found");
		off_t skipped = position - offset;
		off_t length = ((off_t)run.length << volume->BlockShift()) - skipped;
		if (length > size - position)
			length = size - position;
		print("%lld %lld\n",
			(long long)(volume->ToOffset(volume->ToBlock(run)) + skipped),
			(long long)length);
		position += length;
	}
	node->Release();
	return 0;
}


int
time_lookups(BFS::Volume* volume, CountingDevice* device, const char* path,
	const char* prefix, int32 entries, int32 lookups)
{
	Node* node = find(volume, path);
	if (node == NULL || (node->Type() & S_IFMT) != S_IFDIR)
		return fail("no such directory");
	Directory* directory = (Directory*)node;

	uint64 random = 0x2545f4914f6cdd1dULL;
	int64 readsBefore = device->Reads();
	uint64 start = __builtin_ia32_rdtsc();
	for (int32 i = 0; i < lookups; i++) {
		random ^= random << 13;
		random ^= random >> 7;
		random ^= random << 17;
		char name[64];
		snprintf(name, sizeof(name), "%s%d", prefix, (int)(random % entries));
		Node* entry = directory->LookupDontTraverse(name);
		if (entry == NULL)
			return fail("a name was not found");
		entry->Release();
	}
	uint64 cycles = __builtin_ia32_rdtsc() - start;
	int64 reads = device->Reads() - readsBefore;

	BFS::BPlusTree& tree = ((BFS::Directory*)directory)->Tree();
	int64 hundredths = reads * 100 / lookups;
	print("entries %d lookups %d tree_bytes %lld reads_per_lookup %lld.%02lld "
		"cycles_per_lookup %llu\n", (int)entries, (int)lookups,
		(long long)tree.Header().maximum_size, (long long)(hundredths / 100),
		(long long)(hundredths % 100), (unsigned long long)(cycles / lookups));
	node->Release();
	return 0;
}

}	// namespace


int
host_main(int argc, char** argv)
{
	if (argc < 4)
		return fail("usage: extents IMAGE PATH | lookup IMAGE DIRECTORY "
			"PREFIX ENTRIES LOOKUPS");
	CountingDevice* device = NULL;
	BFS::Volume* volume = mount(argv[2], &device);
	if (volume == NULL)
		return fail("no BFS volume on the image");

	if (strcmp(argv[1], "extents") == 0 && argc == 4)
		return list_extents(volume, argv[3]);
	if (strcmp(argv[1], "lookup") == 0 && argc == 7) {
		return time_lookups(volume, device, argv[3], argv[4], atoi(argv[5]),
			atoi(argv[6]));
	}
	return fail("unknown command");
}
