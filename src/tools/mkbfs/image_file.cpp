// Temporary image files that become the image by rename.

#include "image_file.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "file_io.h"

// Prepares a temporary file at its final length and, for an existing image, copies in what lies
// around the volume. CreateNew or CreateCopy comes first, the caller then writes through
// FileDescriptor, and Commit ends the work. Ranges that are not written stay holes, which read as
// zeros; the new volume's range and the copying both rely on that.
static const size_t kCopyChunk = 1 << 20;


bool
ImageFile::_CreateTemporary(const std::string& path, mode_t mode,
	int64_t size, Error& error)
{
	if (!fFile.Create(path, "mkbfs", mode, error))
		return false;
	if (ftruncate(fFile.FileDescriptor(), size) != 0)
		return error.SetFromErrno(fFile.TemporaryPath(), "cannot set its size");
	return true;
}


bool
ImageFile::CreateNew(const std::string& path, int64_t size, Error& error)
{
	return _CreateTemporary(path, new_file_mode(), size, error);
}


bool
ImageFile::CreateCopy(const std::string& path, int64_t offset, int64_t size,
	Error& error)
{
	struct stat status;
	int source = open_disk_image(path, status, error);
	if (source < 0)
		return false;
	FileCloser closer(source);
	// Testing offset first keeps the difference from going negative, and subtracting avoids the
	// overflow that offset + size could have. In a 1000-byte image at offset 900, 100 bytes fit
	// and 101 do not.
	if (offset > status.st_size || size > status.st_size - offset) {
		return error.Set(path, "a volume of " + std::to_string(size)
			+ " bytes at offset " + std::to_string(offset)
			+ " does not fit in the image's " + std::to_string(status.st_size)
			+ " bytes");
	}

	// the volume's range is left out: in the fresh file it reads as zeros
	return _CreateTemporary(path, status.st_mode & 07777, status.st_size,
			error)
		&& _CopyRange(source, 0, offset, error)
		&& _CopyRange(source, offset + size, status.st_size, error);
}


// Copies [from, to); chunks of zeros are skipped, keeping holes holes.
bool
ImageFile::_CopyRange(int source, int64_t from, int64_t to, Error& error)
{
	std::vector<uint8_t> chunk(kCopyChunk);
	std::vector<uint8_t> zeros(kCopyChunk, 0);
	// An empty range, as before a volume at offset 0, skips the loop; the last chunk may be
	// shorter than the rest.
	for (int64_t position = from; position < to;) {
		size_t length = size_t(std::min<int64_t>(to - position, kCopyChunk));
		if (!read_exactly(source, chunk.data(), length, position))
			return error.SetFromErrno(fFile.Path(), "cannot read the disk image");
		if (memcmp(chunk.data(), zeros.data(), length) != 0
			&& !write_exactly(fFile.FileDescriptor(), chunk.data(), length,
				position))
			return error.SetFromErrno(fFile.TemporaryPath(), "cannot write");
		position += length;
	}
	return true;
}

