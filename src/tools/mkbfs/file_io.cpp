// Positioned I/O that retries partial transfers.

#include "file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>


bool
read_exactly(int fd, void* buffer, size_t length, int64_t position)
{
	uint8_t* bytes = static_cast<uint8_t*>(buffer);
	while (length > 0) {
		ssize_t done = pread(fd, bytes, length, position);
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0) {
			if (done == 0)
				errno = 0;
			return false;
		}
		bytes += done;
		length -= done;
		position += done;
	}
	return true;
}


bool
write_exactly(int fd, const void* buffer, size_t length, int64_t position)
{
	const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
	while (length > 0) {
		ssize_t done = pwrite(fd, bytes, length, position);
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0) {
			if (done == 0)
				errno = EIO;
			return false;
		}
		bytes += done;
		length -= done;
		position += done;
	}
	return true;
}


int
open_disk_image(const std::string& path, struct stat& status, Error& error)
{
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0) {
		error.SetFromErrno(path, "cannot open the disk image");
		return -1;
	}
	if (fstat(fd, &status) != 0)
		error.SetFromErrno(path, "cannot examine");
	else if (!S_ISREG(status.st_mode))
		error.Set(path, "not a regular file");
	else
		return fd;
	close(fd);
	return -1;
}
