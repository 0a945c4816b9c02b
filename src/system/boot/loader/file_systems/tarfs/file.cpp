// A regular file of a tar volume: its data lies in the unpacked archive.

#include "tarfs.h"

#include <string.h>
#include <sys/stat.h>

namespace TarFS {

// Serves a file's bytes straight from the unpacked archive, one block behind its header. AddFile's
// caller has checked the size against the archive, so ReadAt bounds reads by fSize alone.
File::File(tar_header* header, const char* name, off_t size)
	:
	Entry(name),
	fHeader(header),
	fSize(size)
{
}


ssize_t
File::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	if (pos < 0 || buffer == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (bufferSize == 0 || pos >= fSize)
		return 0;
	// With fSize 700, reading 512 bytes at 600 gives 100; pos is below fSize here, so the
	// difference is positive.
	if (bufferSize > (uint64)(fSize - pos))
		bufferSize = fSize - pos;

	const uint8* data = (const uint8*)fHeader + kTarBlockSize;
	memcpy(buffer, data + pos, bufferSize);
	return bufferSize;
}


ssize_t
File::WriteAt(void* cookie, off_t pos, const void* buffer, size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


status_code
File::GetName(char* nameBuffer, size_t bufferSize) const
{
	return CopyName(nameBuffer, bufferSize);
}


int32
File::Type() const
{
	return S_IFREG;
}


off_t
File::Size() const
{
	return fSize;
}


ino_t
File::Inode() const
{
	return fID;
}


::Node*
File::ToNode()
{
	return this;
}

}	// namespace TarFS
