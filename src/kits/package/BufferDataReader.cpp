/*
 * Serves reads from a memory block that it points to but does not own, so the block must outlive
 * the reader. Both read calls go through _Locate(), which checks the range.
 */
#include <package/kpkg/BufferDataReader.h>

#include <string.h>

namespace BPackageKit {
namespace BKPKG {


BBufferDataReader::BBufferDataReader(const void* data, size_t size)
	:
	fData((const uint8*)data),
	fSize(size)
{
}


void
BBufferDataReader::SetTo(const void* data, size_t size)
{
	fData = (const uint8*)data;
	fSize = size;
}


status_code
BBufferDataReader::ReadData(off_t offset, void* buffer, size_t size)
{
	const uint8* start;
	status_code status = _Locate(offset, size, &start);
	if (status == STATUS_OK && size > 0)
		memcpy(buffer, start, size);
	return status;
}


status_code
BBufferDataReader::ReadDataToOutput(off_t offset, size_t size,
	BDataIO* output)
{
	const uint8* start;
	status_code status = _Locate(offset, size, &start);
	if (status != STATUS_OK || size == 0)
		return status;
	return output->WriteExactly(start, size);
}


status_code
BBufferDataReader::_Locate(off_t offset, size_t size,
	const uint8** _start) const
{
	*_start = NULL;
	// An empty read succeeds at any offset and yields a NULL start, which is why the callers test
	// the size before using it.
	if (size == 0)
		return STATUS_OK;
	if (offset < 0)
		return STATUS_INVALID_ARGUMENT;
	// Subtracting instead of adding avoids overflow: with 10 bytes, offset 8 and size 3, 3 > 2
	// fails.
	if ((uint64)offset > fSize || size > fSize - (size_t)offset)
		return STATUS_ERROR;
	*_start = fData + offset;
	return STATUS_OK;
}

}	// namespace BKPKG
}	// namespace BPackageKit
