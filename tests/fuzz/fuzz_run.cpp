// What every entry of the fuzz programs does: sets the loader up, and runs
// the target on one input file read onto the fenced heap.

#include <stdlib.h>

#include <boot/heap.h>
#include <boot/stage2_args.h>
#include <boot/vfs.h>
#include <host/process.h>

#include "fuzz_target.h"

namespace {

// The input file's bytes in a block of their own size, so that the block's
// end is a page fence.
uint8*
read_input(const char* path, size_t* _size)
{
	int fd = host_open(path, HOST_O_RDONLY, 0);
	if (fd < 0)
		return NULL;
	int64 size = host_file_size(fd);
	uint8* input = size >= 0 ? (uint8*)malloc(size) : NULL;
	if (input != NULL && host_pread(fd, input, size, 0) != size) {
		free(input);
		input = NULL;
	}
	host_close(fd);
	*_size = size;
	return input;
}

}	// namespace


void
fuzz_init()
{
	stage2_args args = {};
	if (heap_init(&args) != STATUS_OK || vfs_init(&args) != STATUS_OK) {
		host_write_string(HOST_STDERR, "fuzz: cannot set up the loader\n");
		host_exit(1);
	}
}


int
fuzz_run_file(const char* path)
{
	size_t size = 0;
	uint8* input = read_input(path, &size);
	if (input == NULL) {
		host_write_string(HOST_STDERR, "fuzz: cannot read the input ");
		host_write_string(HOST_STDERR, path);
		host_write_string(HOST_STDERR, "\n");
		return 1;
	}
	FuzzOneInput(input, size);
	free(input);
	return 0;
}
