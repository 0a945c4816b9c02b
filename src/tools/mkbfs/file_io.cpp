// Opening the disk images mkbfs writes into.

#include "file_io.h"

#include <fcntl.h>


// Opens the image read-only and runs fstat on the descriptor, so that the file examined is the one
// opened; a refused one is closed again.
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
