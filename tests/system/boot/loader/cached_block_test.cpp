// The one-block buffer of the file systems, on a device that counts its
// reads and writes and fails them on request.

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include <boot/cached_block.h>
#include <boot/vfs.h>

#include "heap_setup.h"
#include "test.h"

using boot::CachedBlock;

namespace {

const uint32 kShift = 9;
const uint32 kBlockSize = 1 << kShift;
const int64 kBlocks = 8;

class ScriptedDevice : public Node {
public:
	ScriptedDevice()
		:
		reads(0),
		writes(0),
		readResult(0),
		writeResult(0)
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


struct Fixture {
	Fixture()
	{
		ensure_heap();
		device = new(std::nothrow) ScriptedDevice;
		fd = open_node(device, O_RDWR);
	}

	~Fixture()
	{
		close(fd);
		device->Release();
	}

	ScriptedDevice* device;
	int fd;
};

}	// namespace


TEST(CachedBlock, ReadsABlockOnceAndAnotherInTheSameBuffer)
{
	Fixture f;
	ASSERT_TRUE(f.fd >= 0);
	CachedBlock block(f.fd, kShift, kBlocks);
	EXPECT_EQ(block.BlockNumber(), -1);

	uint8* first = block.SetTo(3);
	ASSERT_TRUE(first != NULL);
	EXPECT_EQ(first[0], 4);
	EXPECT_EQ(first[kBlockSize - 1], 4);
	EXPECT_EQ(block.BlockNumber(), 3);
	EXPECT_EQ(block.Load(3), STATUS_OK);
	EXPECT_EQ(f.device->reads, 1);

	EXPECT_TRUE(block.SetTo(5) == first);
	EXPECT_EQ(first[0], 6);
	EXPECT_EQ(f.device->reads, 2);
}


// Every failure leaves no block held, so that the next Load reads again.
TEST(CachedBlock, FailedReadsLeaveNoBlockHeld)
{
	static const struct {
		const char* what;
		int64 block;
		int64 blockCount;
		ssize_t readResult;
		status_code status;
		int32 reads;
	} kCases[] = {
		{ "a read error", 1, kBlocks, STATUS_IO_ERROR, STATUS_IO_ERROR, 1 },
		{ "a short read", 1, kBlocks, 100, STATUS_ERROR, 1 },
		{ "the device's end", kBlocks, -1, 0, STATUS_ERROR, 1 },
		{ "the block count", kBlocks, kBlocks, 0, STATUS_BAD_DATA, 0 },
		{ "a negative block", -1, -1, 0, STATUS_BAD_DATA, 0 },
		{ "an offset past 63 bits", (int64)1 << 55, -1, 0, STATUS_BAD_DATA,
			0 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		Fixture f;
		CachedBlock block(f.fd, kShift, kCases[i].blockCount);
		ASSERT_EQ(block.Load(0), STATUS_OK);
		f.device->reads = 0;
		f.device->readResult = kCases[i].readResult;

		EXPECT_EQ(block.Load(kCases[i].block), kCases[i].status);
		EXPECT_TRUE(block.SetTo(kCases[i].block) == NULL);
		EXPECT_EQ(block.BlockNumber(), -1);
		EXPECT_EQ(f.device->reads, 2 * kCases[i].reads);

		f.device->readResult = 0;
		EXPECT_EQ(block.Load(0), STATUS_OK);
	}
	test_clear_context();
}


TEST(CachedBlock, FlushWritesTheHeldBlockBack)
{
	Fixture f;
	CachedBlock block(f.fd, kShift, kBlocks);
	EXPECT_EQ(block.Flush(), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(f.device->writes, 0);

	ASSERT_EQ(block.Load(2), STATUS_OK);
	block.Block()[7] = 0xaa;
	EXPECT_EQ(block.Flush(), STATUS_OK);
	EXPECT_EQ(f.device->data[2 * kBlockSize + 7], 0xaa);
	EXPECT_EQ(f.device->data[2 * kBlockSize + 8], 3);
	EXPECT_EQ(f.device->data[3 * kBlockSize], 4);
	EXPECT_EQ(block.BlockNumber(), 2);
}


// After a failed write the buffer may differ from the device: it is
// forgotten, and the next Load reads what the device holds.
TEST(CachedBlock, AFailedFlushForgetsTheBlock)
{
	static const struct {
		const char* what;
		ssize_t writeResult;
		status_code status;
	} kCases[] = {
		{ "a write error", STATUS_NOT_ALLOWED, STATUS_NOT_ALLOWED },
		{ "a short write", 10, STATUS_ERROR },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		Fixture f;
		CachedBlock block(f.fd, kShift, kBlocks);
		ASSERT_EQ(block.Load(2), STATUS_OK);
		block.Block()[0] = 0xaa;
		f.device->writeResult = kCases[i].writeResult;

		EXPECT_EQ(block.Flush(), kCases[i].status);
		EXPECT_EQ(block.BlockNumber(), -1);
		EXPECT_EQ(block.Flush(), STATUS_INVALID_ARGUMENT);
		ASSERT_EQ(block.Load(2), STATUS_OK);
		EXPECT_EQ(block.Block()[0], 3);
		EXPECT_EQ(f.device->reads, 2);
	}
	test_clear_context();
}
