// Positioned I/O that retries partial transfers.

#include "positioned_io.h"

#include <cerrno>
#include <unistd.h>

// Loops over pread or pwrite until the whole length is transferred, moving buffer, count and
// position on together after each partial transfer. The descriptor's own file offset is neither
// used nor moved, and a length of 0 succeeds without a system call.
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
			// A write of zero bytes sets no errno, and retrying it could loop forever.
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

