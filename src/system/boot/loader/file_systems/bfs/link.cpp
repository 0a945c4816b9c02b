// Symbolic links of a BFS volume.

#include "link.h"

#include <sys/stat.h>

namespace BFS {


Link::Link(const Stream& stream)
	:
	File(stream)
{
}


Link::~Link()
{
}


ssize_t
Link::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	// Hides the inherited read, which would take the text of a short link for a size and block
	// runs, as both occupy the same bytes of the inode.
	return STATUS_NOT_ALLOWED;
}


ssize_t
Link::WriteAt(void* cookie, off_t pos, const void* buffer, size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


status_code
Link::ReadLink(char* buffer, size_t bufferSize)
{
	return fStream.ReadLink(buffer, bufferSize);
}


int32
Link::Type() const
{
	return S_IFLNK;
}


off_t
Link::Size() const
{
	return fStream.LinkLength();
}

}	// namespace BFS
