#ifndef KELVO_TEST_SCRIPTED_DEVICE_H
#define KELVO_TEST_SCRIPTED_DEVICE_H

// A device of 64 512-byte blocks for the block cache's tests: block i
// holds the byte i + 1 throughout; it counts its reads and writes and fails
// them on request.

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include <boot/vfs.h>

#include "heap_setup.h"

namespace {

const uint32 kShift = 9;
const uint32 kBlockSize = 1 << kShift;
const int64 kBlocks = 64;

class ScriptedDevice : public Node {
public:
	ScriptedDevice()
		:
		reads(0),
		writes(0),
		readResult(0),
		writeResult(0),
		badBlock(-1)
	{
		for (size_t i = 0; i < sizeof(data); i++)
			data[i] = (uint8)(i >> kShift) + 1;
	}

	// A result other than 0 replaces what the next calls return.
	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		reads++;
		if (readResult != 0)
			return readResult;
		off_t bad = badBlock << kShift;
		if (badBlock >= 0 && pos <= bad && bad - pos < (off_t)bufferSize)
			return STATUS_IO_ERROR;
		return _Copy(pos, bufferSize, buffer, NULL);
	}

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize)
	{
		writes++;
		if (writeResult != 0)
			return writeResult;
		return _Copy(pos, bufferSize, NULL, buffer);
	}

	virtual off_t Size() const { return sizeof(data); }

	uint8 data[kBlockSize * kBlocks];
	int32 reads;
	int32 writes;
	ssize_t readResult;
	ssize_t writeResult;
	// reads that take in this block fail; -1: none
	int64 badBlock;

private:
	ssize_t _Copy(off_t pos, size_t size, void* to, const void* from)
	{
		if (pos < 0 || pos >= (off_t)sizeof(data))
			return 0;
		if (size > sizeof(data) - pos)
			size = sizeof(data) - pos;
		if (to != NULL)
			memcpy(to, data + pos, size);
		else
			memcpy(data + pos, from, size);
		return size;
	}
};


// The device, open, and a cache on it of capacity blocks; blockCount bounds
// the block numbers (negative: the device's end does).
struct CacheFixture {
	CacheFixture(int32 capacity = kBlocks, int64 blockCount = kBlocks)
	{
		ensure_heap();
		device = new(std::nothrow) ScriptedDevice;
		fd = open_node(device, O_RDWR);
		cache.SetTo(fd, kShift, blockCount, capacity);
	}

	~CacheFixture()
	{
		close(fd);
		device->Release();
	}

	ScriptedDevice* device;
	int fd;
	boot::BlockCache cache;
};

}	// namespace

#endif
