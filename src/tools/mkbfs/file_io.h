#ifndef MKBFS_FILE_IO_H
#define MKBFS_FILE_IO_H

// Whole reads and writes at a position, opening disk images, and a
// descriptor that closes itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"

// False with errno set on failure; reading past the end fails with errno 0.
bool read_exactly(int fd, void* buffer, size_t length, int64_t position);
bool write_exactly(int fd, const void* buffer, size_t length,
	int64_t position);

// Opens the existing disk image `path` for reading and examines it;
// refuses anything but a regular file. -1 with the error set on failure.
int open_disk_image(const std::string& path, struct stat& status,
	Error& error);

class FileCloser {
public:
	explicit FileCloser(int fd) : fFD(fd) {}
	~FileCloser() { close(fFD); }
	FileCloser(const FileCloser&) = delete;
	FileCloser& operator=(const FileCloser&) = delete;

private:
	int fFD;
};

#endif
