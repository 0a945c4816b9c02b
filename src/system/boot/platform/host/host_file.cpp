// Host files as VFS nodes.

#include "host_file.h"

#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "process.h"

namespace {

struct ErrorStatus {
	int error;
	status_code status;
};

// Linux error numbers that a file operation or a write of the output can
// meet.
const ErrorStatus kErrorStatuses[] = {
	{ 1, STATUS_NOT_ALLOWED },			// EPERM
	{ 2, STATUS_NO_SUCH_ENTRY },		// ENOENT
	{ 5, STATUS_IO_ERROR },				// EIO
	{ 9, STATUS_BAD_DESCRIPTOR },		// EBADF
	{ 12, STATUS_NO_MEMORY },			// ENOMEM
	{ 13, STATUS_PERMISSION_DENIED },	// EACCES
	{ 20, STATUS_NOT_A_DIRECTORY },		// ENOTDIR
	{ 21, STATUS_IS_A_DIRECTORY },		// EISDIR
	{ 22, STATUS_INVALID_ARGUMENT },	// EINVAL
	{ 24, STATUS_TOO_MANY_OPEN_FILES },	// EMFILE
	{ 27, STATUS_FILE_TOO_LARGE },		// EFBIG
	{ 28, STATUS_NO_SPACE },			// ENOSPC
	{ 30, STATUS_READ_ONLY },			// EROFS
	{ 32, STATUS_BROKEN_PIPE },			// EPIPE
	{ 36, STATUS_NAME_TOO_LONG },		// ENAMETOOLONG
	{ 40, STATUS_TOO_MANY_LINKS },		// ELOOP
};

}	// namespace


status_code
host_error_to_status(int64 error)
{
	for (const ErrorStatus& entry : kErrorStatuses) {
		if (entry.error == -error)
			return entry.status;
	}
	return STATUS_IO_ERROR;
}


HostFileNode::HostFileNode(int hostFd, const char* path, bool writable)
	:
	fHostFd(hostFd),
	fWritable(writable),
	fPath(strdup(path != NULL ? path : "")),
	fBlockSize(kDefaultBlockSize)
{
}


HostFileNode::~HostFileNode()
{
	host_close(fHostFd);
	free(fPath);
}


ssize_t
HostFileNode::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	return _Transfer(pos, buffer, bufferSize,
		[](int fd, void* part, size_t size, off_t offset) {
			return host_pread(fd, part, size, offset);
		});
}


ssize_t
HostFileNode::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	if (!fWritable)
		return STATUS_READ_ONLY;
	return _Transfer(pos, (void*)buffer, bufferSize,
		[](int fd, void* part, size_t size, off_t offset) {
			return host_pwrite(fd, part, size, offset);
		});
}


status_code
HostFileNode::GetName(char* nameBuffer, size_t bufferSize) const
{
	if (nameBuffer == NULL)
		return STATUS_INVALID_ARGUMENT;
	strlcpy(nameBuffer, fPath != NULL ? fPath : "", bufferSize);
	return STATUS_OK;
}


int32
HostFileNode::Type() const
{
	return S_IFREG;
}


// Asked anew each time: writes may have grown the file.
off_t
HostFileNode::Size() const
{
	int64 size = host_file_size(fHostFd);
	return size >= 0 ? size : 0;
}


status_code
host_file_open(const char* path, bool writable, HostFileNode** _node)
{
	int fd = host_open(path, writable ? HOST_O_RDWR : HOST_O_RDONLY, 0);
	if (fd < 0)
		return host_error_to_status(fd);
	// a directory opens as well but cannot be read
	uint8 probe;
	ssize_t probed = host_pread(fd, &probe, 1, 0);
	if (probed < 0) {
		host_close(fd);
		return host_error_to_status(probed);
	}
	HostFileNode* node = new(std::nothrow) HostFileNode(fd, path, writable);
	if (node == NULL || node->Path() == NULL) {
		if (node != NULL)
			node->Release();
		else
			host_close(fd);
		return STATUS_NO_MEMORY;
	}
	*_node = node;
	return STATUS_OK;
}
