// A positioned stream over the caller's buffer.

#include <support/MemoryIO.h>

#include <string.h>


// Serves positioned reads and writes directly from the caller's buffer, which is not copied and so
// must stay valid while it is used here. Reads end at fLength and writes at fBufferCapacity; both
// start as the given length, and SetSize or a write then moves fLength within the capacity.
BMemoryIO::BMemoryIO(void* buffer, size_t length)
	:
	fReadOnly(false),
	fBuffer((char*)buffer),
	fLength(length),
	fBufferCapacity(length),
	fPosition(0)
{
}


// The cast drops const, so fReadOnly is what makes WriteAt and SetSize refuse to change this
// buffer.
BMemoryIO::BMemoryIO(const void* buffer, size_t length)
	:
	fReadOnly(true),
	fBuffer((char*)buffer),
	fLength(length),
	fBufferCapacity(length),
	fPosition(0)
{
}


ssize_t
BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == NULL || position < 0)
		return STATUS_INVALID_ARGUMENT;
	if ((uint64)position >= fLength)
		return 0;

	// With fLength 10, position 8 and size 5, 2 bytes are copied; the check above keeps the
	// subtraction from wrapping.
	size_t bytes = min_c(size, fLength - (size_t)position);
	memcpy(buffer, fBuffer + position, bytes);
	return bytes;
}


ssize_t
BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fReadOnly)
		return STATUS_NOT_ALLOWED;
	if (buffer == NULL || position < 0)
		return STATUS_INVALID_ARGUMENT;
	if ((uint64)position >= fBufferCapacity)
		return 0;

	size_t bytes = min_c(size, fBufferCapacity - (size_t)position);
	memcpy(fBuffer + position, buffer, bytes);
	// Writing inside the current length must not shorten it: with fLength 10, 3 bytes at 2 leave
	// it at 10.
	fLength = max_c(fLength, (size_t)position + bytes);
	return bytes;
}


off_t
BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	switch (seekMode) {
		case SEEK_SET:
			fPosition = position;
			break;
		case SEEK_CUR:
			fPosition += position;
			break;
		case SEEK_END:
			fPosition = fLength + position;
			break;
		default:
			break;
	}
	return fPosition;
}


off_t
BMemoryIO::Position() const
{
	return fPosition;
}


status_code
BMemoryIO::SetSize(off_t size)
{
	if (fReadOnly)
		return STATUS_NOT_ALLOWED;
	// a negative length would open the memory behind the buffer to reads
	if (size < 0)
		return STATUS_INVALID_ARGUMENT;
	if ((uint64)size > fBufferCapacity)
		return STATUS_ERROR;

	fLength = size;
	return STATUS_OK;
}
