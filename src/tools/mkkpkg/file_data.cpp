// Streaming file contents into the heap.

#include "file_data.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "package_format.h"

static const size_t kReadSize = 1 << 20;

namespace {

class InputFile {
public:
	explicit InputFile(int fd) : fFD(fd) {}
	~InputFile() { if (fFD >= 0) close(fFD); }
	InputFile(const InputFile&) = delete;
	InputFile& operator=(const InputFile&) = delete;

	// Fills `buffer` up to `size` bytes or the end of the file; -1 with
	// errno set on failure.
	ssize_t Read(uint8_t* buffer, size_t size)
	{
		size_t done = 0;
		while (done < size) {
			ssize_t result = read(fFD, buffer + done, size - done);
			if (result < 0 && errno == EINTR)
				continue;
			if (result < 0)
				return -1;
			if (result == 0)
				break;
			done += result;
		}
		return ssize_t(done);
	}

private:
	int fFD;
};

}	// namespace


bool
file_data_write(const std::string& path, HeapWriter& heap, Attribute& data,
	bool& hasData, Error& error)
{
	// the tree was read earlier: what stands at the path now may be
	// something else, which must neither be followed nor block the read
	int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return error.SetFromErrno(path, "cannot open");
	InputFile file(fd);
	struct stat status;
	if (fstat(fd, &status) != 0)
		return error.SetFromErrno(path, "cannot examine");
	if (!S_ISREG(status.st_mode))
		return error.Set(path, "is no longer a regular file");

	// one byte more than fits inline tells whether the file does
	std::vector<uint8_t> buffer(kReadSize);
	ssize_t length = file.Read(buffer.data(), kpkg::kInlineDataLimit + 1);
	if (length < 0)
		return error.SetFromErrno(path, "cannot read");
	hasData = length > 0;
	if (uint64_t(length) <= kpkg::kInlineDataLimit) {
		data = Attribute::InlineData(kpkg::kData,
			std::string(reinterpret_cast<const char*>(buffer.data()), length));
		return true;
	}

	uint64_t offset = heap.UncompressedSize();
	do {
		if (!heap.Append(buffer.data(), length, error))
			return false;
		length = file.Read(buffer.data(), buffer.size());
		if (length < 0)
			return error.SetFromErrno(path, "cannot read");
	} while (length > 0);
	data = Attribute::HeapData(kpkg::kData, offset,
		heap.UncompressedSize() - offset);
	return true;
}
