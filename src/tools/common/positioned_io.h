#ifndef TOOL_POSITIONED_IO_H
#define TOOL_POSITIONED_IO_H

// Whole reads and writes at a position.

#include <cstddef>
#include <cstdint>

// False with errno set on failure; reading past the end fails with errno 0.
bool read_exactly(int fd, void* buffer, size_t length, int64_t position);
bool write_exactly(int fd, const void* buffer, size_t length,
	int64_t position);

#endif
