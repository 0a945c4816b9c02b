#ifndef KELVO_TEST_HOST_FILE_CONTENTS_H
#define KELVO_TEST_HOST_FILE_CONTENTS_H

// The bytes of a host file (a fixture written before the test runs), read
// through the host platform's file node into a heap buffer the caller
// frees. Null when the file cannot be read.

#include <stdlib.h>

#include <host/host_file.h>

inline uint8*
read_host_file(const char* path, size_t* _size)
{
	HostFileNode* node;
	if (host_file_open(path, false, &node) != STATUS_OK)
		return NULL;
	size_t size = node->Size();
	uint8* data = (uint8*)malloc(size > 0 ? size : 1);
	if (data != NULL && node->ReadAt(NULL, 0, data, size) != (ssize_t)size) {
		free(data);
		data = NULL;
	}
	node->Release();
	*_size = size;
	return data;
}

#endif
