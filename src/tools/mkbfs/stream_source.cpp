// Stream contents from memory and from source files.

#include "stream_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "file_io.h"


// Hands out a stream's bytes in order, from memory or from a file, with each source keeping its
// own position. A FileSource needs a successful Open first; then come Reads of consecutive pieces
// and one CheckEnd, which together notice a file that changed its size.
MemorySource::MemorySource(const void* data)
	:
	fData(static_cast<const uint8_t*>(data))
{
}


// The source does not know its length, so the caller must not ask for more than the memory holds.
bool
MemorySource::Read(uint8_t* buffer, size_t length, Error&)
{
	memcpy(buffer, fData, length);
	fData += length;
	return true;
}


bool
MemorySource::CheckEnd(Error&)
{
	return true;
}


FileSource::FileSource(const std::string& path)
	:
	fPath(path),
	fFD(-1),
	fPosition(0)
{
}


FileSource::~FileSource()
{
	if (fFD >= 0)
		close(fFD);
}


bool
FileSource::Open(Error& error)
{
	fFD = open(fPath.c_str(), O_RDONLY);
	return fFD >= 0 || error.SetFromErrno(fPath, "cannot open");
}


bool
FileSource::Read(uint8_t* buffer, size_t length, Error& error)
{
	if (!read_exactly(fFD, buffer, length, fPosition)) {
		if (errno == 0)
			return error.Set(fPath, "became shorter while being copied");
		return error.SetFromErrno(fPath, "cannot read");
	}
	fPosition += length;
	return true;
}


bool
FileSource::CheckEnd(Error& error)
{
	uint8_t byte;
	// Tries to read one byte after the last one copied; getting none means the file ends where
	// expected.
	ssize_t done = pread(fFD, &byte, 1, fPosition);
	if (done < 0)
		return error.SetFromErrno(fPath, "cannot read");
	return done == 0 || error.Set(fPath, "became longer while being copied");
}
