// A mounted package: its tree's root, its heap reader on a descriptor of its
// own, and the debug-log output of the reader's messages.

#include "package_tree.h"

#include <errno.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/platform.h>

namespace PackageFS {

// Ties a package's tree to the reader its file data comes from, and sends failures and reader
// messages to the debug log. The constructor leaves the pointers null, so the destructor also
// works after an Init that stopped halfway.
static const size_t kErrorLineSize = 256;


status_code
report_failure(const char* file, int line, status_code status)
{
	dprintf("%s:%d: %s\n", file, line, strerror(status));
	return status;
}


void
PackageLoaderErrorOutput::PrintErrorVarArgs(const char* format, va_list args)
{
	char line[kErrorLineSize];
	// At most 255 characters and the NUL fit. The finished line is printed through "%s" so that a
	// percent sign in it is not taken as a format.
	vsnprintf(line, sizeof(line), format, args);
	dprintf("%s", line);
}


// Numbers from NextNodeID start at 2 because Init gives the root 1.
PackageVolume::PackageVolume()
	:
	fNextNodeID(2),
	fRootDirectory(this, S_IFDIR),
	fHeapReader(NULL),
	fChunkCache(NULL),
	fFile(NULL)
{
	fRootDirectory.MakeRoot();
}


PackageVolume::~PackageVolume()
{
	// The reverse of Init's order: the cache sits on the heap reader, which reads from the file.
	delete fChunkCache;
	delete fHeapReader;
	delete fFile;
}


status_code
PackageVolume::Init(int fd, const PackageFileHeapReader* heapReader)
{
	if (fRootDirectory.Init(&fRootDirectory, ".", 1) != STATUS_OK)
		return STATUS_NO_MEMORY;

	int fileFD = dup(fd);
	if (fileFD < 0)
		return errno;
	fFile = new(std::nothrow) BFdIO(fileFD, true);
	if (fFile == NULL) {
		close(fileFD);
		return STATUS_NO_MEMORY;
	}

	fHeapReader = heapReader->Clone();
	if (fHeapReader == NULL)
		return STATUS_NO_MEMORY;
	fHeapReader->SetErrorOutput(this);
	fHeapReader->SetFile(fFile);

	fChunkCache = new(std::nothrow) ChunkCache(fHeapReader);
	return fChunkCache != NULL ? STATUS_OK : STATUS_NO_MEMORY;
}

}	// namespace PackageFS
