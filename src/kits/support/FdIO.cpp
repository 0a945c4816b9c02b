// A positioned stream over a VFS descriptor: each operation is the
// descriptor call of the same meaning.

#include <support/FdIO.h>

#include <errno.h>
#include <sys/stat.h>


// Forwards stream operations to descriptor calls on fFD and, through call_result, hands back errno
// in place of a negative result. The descriptor is closed on destruction or reassignment only when
// the object was told to own it. Read, Write and Seek share the descriptor's file offset, while
// ReadAt and WriteAt leave that offset where it was.
template<typename Result>
static Result
call_result(Result result)
{
	return result < 0 ? (Result)errno : result;
}


BFdIO::BFdIO()
	:
	fFD(-1),
	fOwnsFD(false)
{
}


BFdIO::BFdIO(int fd, bool keepFD)
	:
	fFD(fd),
	fOwnsFD(keepFD)
{
}


BFdIO::~BFdIO()
{
	Unset();
}


void
BFdIO::SetTo(int fd, bool keepFD)
{
	Unset();
	fFD = fd;
	fOwnsFD = keepFD;
}


void
BFdIO::Unset()
{
	if (fOwnsFD && fFD >= 0)
		close(fFD);
	// Clearing both fields makes a repeated Unset, such as the one from the destructor, close
	// nothing.
	fFD = -1;
	fOwnsFD = false;
}


ssize_t
BFdIO::Read(void* buffer, size_t size)
{
	return call_result(read(fFD, buffer, size));
}


ssize_t
BFdIO::Write(const void* buffer, size_t size)
{
	return call_result(write(fFD, buffer, size));
}


ssize_t
BFdIO::ReadAt(off_t position, void* buffer, size_t size)
{
	return call_result(pread(fFD, buffer, size, position));
}


ssize_t
BFdIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	return call_result(pwrite(fFD, buffer, size, position));
}


off_t
BFdIO::Seek(off_t position, uint32 seekMode)
{
	return call_result(lseek(fFD, position, seekMode));
}


off_t
BFdIO::Position() const
{
	// A seek by 0 reports the offset without moving it.
	return call_result(lseek(fFD, 0, SEEK_CUR));
}


status_code
BFdIO::SetSize(off_t size)
{
	return call_result(ftruncate(fFD, size));
}


status_code
BFdIO::GetSize(off_t* size)
{
	if (size == NULL)
		return STATUS_INVALID_ARGUMENT;
	struct stat stat;
	if (fstat(fFD, &stat) < 0)
		return errno;
	*size = stat.st_size;
	return STATUS_OK;
}
