// The node of each kind of inode.

#include "stream.h"

#include <new>
#include <sys/stat.h>

#include "directory.h"
#include "link.h"

namespace BFS {


Node*
Stream::NodeFactory(Volume& volume, int64 block)
{
	Stream stream(volume, block);
	if (stream.InitCheck() != STATUS_OK)
		return NULL;

	if ((stream.mode & kAnyDirectoryMode) != 0)
		return new(std::nothrow) Directory(stream);
	if ((stream.mode & S_IFMT) == S_IFLNK)
		return new(std::nothrow) Link(stream);
	// Any mode that is neither directory nor link becomes a file. Each node copies the local
	// stream, and null here means that no memory was left.
	return new(std::nothrow) File(stream);
}

}	// namespace BFS
