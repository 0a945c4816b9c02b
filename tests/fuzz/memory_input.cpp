/*
 * Serves a byte buffer as a read-only disk: reads inside the buffer copy its bytes, and reads past
 * it, up to the disk's size, yield zeros. The node is opened once at construction, and partitions
 * are built on that descriptor. The bytes are borrowed, so the buffer must outlive the object.
 */
#include "memory_input.h"

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>

namespace {

class PaddedDisk : public Node {
public:
	// The larger size wins, so a disk size of 0 gives exactly the input's size.
	PaddedDisk(const uint8* data, size_t size, off_t diskSize)
		:
		fData(data),
		fSize(size),
		fDiskSize(diskSize > (off_t)size ? diskSize : (off_t)size)
	{
	}

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		if (pos < 0)
			return STATUS_INVALID_ARGUMENT;
		if (pos >= fDiskSize)
			return 0;
		if ((off_t)bufferSize > fDiskSize - pos)
			bufferSize = fDiskSize - pos;
		size_t fromData = 0;
		// A read across the end of the data is split: with 700 bytes on a 1024-byte disk, 512
		// bytes read at 512 are 188 copied and 324 zeros.
		if ((size_t)pos < fSize) {
			fromData = fSize - pos < bufferSize ? fSize - pos : bufferSize;
			memcpy(buffer, fData + pos, fromData);
		}
		memset((uint8*)buffer + fromData, 0, bufferSize - fromData);
		return bufferSize;
	}

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize)
	{
		return STATUS_NOT_ALLOWED;
	}

	virtual off_t Size() const { return fDiskSize; }

private:
	const uint8* fData;
	size_t fSize;
	off_t fDiskSize;
};

}	// namespace


MemoryInput::MemoryInput(const uint8* data, size_t size, off_t diskSize)
	:
	fDisk(new(std::nothrow) PaddedDisk(data, size, diskSize)),
	fFD(-1)
{
	if (fDisk != NULL)
		fFD = open_node(fDisk, O_RDONLY);
}


MemoryInput::~MemoryInput()
{
	if (fFD >= 0)
		close(fFD);
	if (fDisk != NULL)
		fDisk->Release();
}


off_t
MemoryInput::DiskSize() const
{
	return fDisk != NULL ? fDisk->Size() : 0;
}


boot::Partition*
MemoryInput::NewPartition() const
{
	if (fFD < 0)
		return NULL;
	boot::Partition* partition = new(std::nothrow) boot::Partition(fFD);
	if (partition == NULL)
		return NULL;
	partition->block_size = Node::kDefaultBlockSize;
	partition->size = DiskSize();
	return partition;
}
