// A symbolic link of a mounted package.

#include "vfs_nodes.h"

#include <string.h>

namespace PackageFS {

ssize_t
Symlink::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	return STATUS_INVALID_ARGUMENT;
}


ssize_t
Symlink::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_READ_ONLY;
}


status_code
Symlink::ReadLink(char* buffer, size_t bufferSize)
{
	size_t size = strlen(fNode->SymlinkPath()) + 1;
	if (bufferSize < size)
		return STATUS_VALUE_TOO_LARGE;
	memcpy(buffer, fNode->SymlinkPath(), size);
	return STATUS_OK;
}


off_t
Symlink::Size() const
{
	return strlen(fNode->SymlinkPath()) + 1;
}

}	// namespace PackageFS
