// A symbolic link of a tar volume: its text is the header's link name.

#include "tarfs.h"

#include <string.h>
#include <sys/stat.h>

namespace TarFS {

// Presents an archive link whose target stays in its header: the constructor terminates and
// measures the text once, and ReadLink copies from there.
Symlink::Symlink(tar_header* header, const char* name)
	:
	Entry(name),
	fHeader(header),
	fSize(strlen(tar_header_terminate_linkname(header)) + 1)
{
}


ssize_t
Symlink::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


ssize_t
Symlink::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


status_code
Symlink::ReadLink(char* buffer, size_t bufferSize)
{
	// Relies on the constructor's termination: a target of 100 characters fills the field, its NUL
	// lies in the magic, and fSize is 101.
	return _CopyLinkTarget(fHeader->linkname, fSize, buffer, bufferSize);
}


status_code
Symlink::GetName(char* nameBuffer, size_t bufferSize) const
{
	return CopyName(nameBuffer, bufferSize);
}


int32
Symlink::Type() const
{
	return S_IFLNK;
}


off_t
Symlink::Size() const
{
	return fSize;
}


ino_t
Symlink::Inode() const
{
	return fID;
}


::Node*
Symlink::ToNode()
{
	return this;
}

}	// namespace TarFS
