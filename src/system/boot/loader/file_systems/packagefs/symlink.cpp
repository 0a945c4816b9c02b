// A symbolic link of a mounted package.

#include "vfs_nodes.h"

#include <string.h>

namespace PackageFS {

// Gives out a link's target through ReadLink only; ReadAt and WriteAt refuse every call.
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
	return _CopyLinkTarget(fNode->SymlinkPath(), Size(), buffer, bufferSize);
}


off_t
Symlink::Size() const
{
	// A target of "lib" gives 4, the size ReadLink hands to _CopyLinkTarget.
	return strlen(fNode->SymlinkPath()) + 1;
}

}	// namespace PackageFS
