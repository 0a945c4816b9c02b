// The positioned stream: sequential transfers at the current position, the
// size found by seeking to the end, and the read that does not stop at a
// short transfer.

#include <support/DataIO.h>

#include "ExactTransfer.h"


ssize_t
BPositionIO::Read(void* buffer, size_t size)
{
	ssize_t result = ReadAt(Position(), buffer, size);
	if (result > 0)
		Seek(result, SEEK_CUR);
	return result;
}


ssize_t
BPositionIO::Write(const void* buffer, size_t size)
{
	ssize_t result = WriteAt(Position(), buffer, size);
	if (result > 0)
		Seek(result, SEEK_CUR);
	return result;
}


status_code
BPositionIO::SetSize(off_t size)
{
	return STATUS_ERROR;
}


status_code
BPositionIO::GetSize(off_t* size)
{
	if (size == NULL)
		return STATUS_INVALID_ARGUMENT;

	off_t position = Position();
	if (position < 0)
		return position;
	off_t end = Seek(0, SEEK_END);
	if (end < 0)
		return end;
	off_t restored = Seek(position, SEEK_SET);
	if (restored != position)
		return restored < 0 ? restored : STATUS_ERROR;

	*size = end;
	return STATUS_OK;
}


status_code
BPositionIO::ReadAtExactly(off_t position, void* buffer, size_t size,
	size_t* read)
{
	return transfer_exactly(size, read, STATUS_PARTIAL_READ,
		[&](size_t done) {
			return ReadAt(position + done, (uint8*)buffer + done, size - done);
		});
}
