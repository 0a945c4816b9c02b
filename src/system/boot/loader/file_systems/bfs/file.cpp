// Regular files of a BFS volume.

#include "file.h"

#include <sys/stat.h>

namespace BFS {


File::File(const Stream& stream)
	:
	fStream(stream)
{
}


File::~File()
{
}


ssize_t
File::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	size_t length = bufferSize;
	status_code status = fStream.ReadAt(pos, (uint8*)buffer, &length);
	// Errors are negative, so they share the return value with the byte count. Bytes copied before
	// a failure are not reported, and a read at or past the end gives 0.
	if (status < STATUS_OK)
		return status;
	return length;
}


ssize_t
File::WriteAt(void* cookie, off_t pos, const void* buffer, size_t bufferSize)
{
	return STATUS_READ_ONLY;
}


status_code
File::GetName(char* nameBuffer, size_t bufferSize) const
{
	return fStream.GetName(nameBuffer, bufferSize);
}


int32
File::Type() const
{
	return S_IFREG;
}


off_t
File::Size() const
{
	// Needs no disk access, as the inode was copied into the stream.
	return fStream.data.size;
}


ino_t
File::Inode() const
{
	return fStream.BlockNumber();
}

}	// namespace BFS
