// The sequential stream: defaults for streams that offer only one
// direction, and the write that does not stop at a short transfer.

#include <support/DataIO.h>

#include "ExactTransfer.h"


BDataIO::~BDataIO()
{
}


ssize_t
BDataIO::Read(void* buffer, size_t size)
{
	return STATUS_NOT_SUPPORTED;
}


ssize_t
BDataIO::Write(const void* buffer, size_t size)
{
	return STATUS_NOT_SUPPORTED;
}


status_code
BDataIO::Flush()
{
	return STATUS_OK;
}


status_code
BDataIO::WriteExactly(const void* buffer, size_t size, size_t* written)
{
	return transfer_exactly(size, written, STATUS_PARTIAL_WRITE,
		[&](size_t done) {
			return Write((const uint8*)buffer + done, size - done);
		});
}
