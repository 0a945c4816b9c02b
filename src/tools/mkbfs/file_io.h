#ifndef MKBFS_FILE_IO_H
#define MKBFS_FILE_IO_H

// Opening disk images, and a descriptor that closes itself.

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"
#include "positioned_io.h"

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
