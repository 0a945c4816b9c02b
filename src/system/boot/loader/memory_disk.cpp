// A read-only device node over bytes in memory.

#include <string.h>

#include <boot/vfs.h>


// Serves reads straight from the caller's bytes, which are kept by pointer, so they must outlive
// this object; writes are refused.
MemoryDisk::MemoryDisk(const uint8* data, size_t size, const char* name)
	:
	fData(data),
	fSize(size)
{
	strlcpy(fName, name != NULL ? name : "", sizeof(fName));
}


ssize_t
MemoryDisk::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	if ((size_t)pos >= fSize)
		return 0;
	// The subtraction cannot wrap, because pos is below fSize here. With 100 bytes, a read of 50
	// at 80 returns 20.
	if (bufferSize > fSize - pos)
		bufferSize = fSize - pos;
	memcpy(buffer, fData + pos, bufferSize);
	return bufferSize;
}


ssize_t
MemoryDisk::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_NOT_ALLOWED;
}


status_code
MemoryDisk::GetName(char* nameBuffer, size_t bufferSize) const
{
	if (nameBuffer == NULL)
		return STATUS_INVALID_ARGUMENT;
	strlcpy(nameBuffer, fName, bufferSize);
	return STATUS_OK;
}


off_t
MemoryDisk::Size() const
{
	return fSize;
}
