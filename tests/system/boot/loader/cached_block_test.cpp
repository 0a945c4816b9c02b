// A handle on one block of a block cache, on a device that counts its reads
// and writes and fails them on request.

#include <boot/cached_block.h>

#include "scripted_device.h"
#include "test.h"

using boot::CachedBlock;


// Drives a CachedBlock over a block cache whose device counts reads and writes and can be told to
// fail them. A handle holds at most one block: SetTo() and Load() move it, Flush() writes the held
// block back, and Unset() lets go of it. The device's counters tell cached answers from real
// transfers. The fixture fills block n with the value n + 1, so block 3 reads as 4.
TEST(CachedBlock, ReadsABlockOnceAndKeepsItAfterLoadingAnother)
{
	CacheFixture f;
	ASSERT_TRUE(f.fd >= 0);
	CachedBlock block(f.cache);
	EXPECT_EQ(block.BlockNumber(), -1);
	EXPECT_TRUE(block.Block() == NULL);

	uint8* first = block.SetTo(3);
	ASSERT_TRUE(first != NULL);
	EXPECT_EQ(first[0], 4);
	EXPECT_EQ(first[kBlockSize - 1], 4);
	EXPECT_EQ(block.BlockNumber(), 3);
	// The block is already held, so the count of reads stays at 1.
	EXPECT_EQ(block.Load(3), STATUS_OK);
	EXPECT_EQ(f.device->reads, 1);

	uint8* second = block.SetTo(5);
	ASSERT_TRUE(second != NULL);
	EXPECT_EQ(second[0], 6);
	EXPECT_EQ(f.device->reads, 2);
	// The same pointer and no third read: block 3 stayed in the cache while the handle was on
	// block 5.
	EXPECT_TRUE(block.SetTo(3) == first);
	EXPECT_EQ(f.device->reads, 2);

	block.Unset();
	EXPECT_EQ(block.BlockNumber(), -1);
	// Unset() gives up the handle's hold only; both blocks stay cached.
	EXPECT_EQ(f.cache.CountBlocks(), 2);
}


// Every failure leaves no block held, so that the next Load reads again.
TEST(CachedBlock, FailedReadsLeaveNoBlockHeld)
{
	static const struct {
		const char* what;
		int64 block;
		// With -1 the cache knows no count, so a block past the end is refused only after the
		// device was asked. With a count, the refusal costs no read.
		int64 blockCount;
		// 0 lets the device answer normally; any other value becomes the result of its reads.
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
		CacheFixture f(kBlocks, kCases[i].blockCount);
		CachedBlock block(f.cache);
		// Holds a block first, so that the failure has something to drop.
		ASSERT_EQ(block.Load(0), STATUS_OK);
		f.device->reads = 0;
		f.device->readResult = kCases[i].readResult;

		EXPECT_EQ(block.Load(kCases[i].block), kCases[i].status);
		EXPECT_TRUE(block.SetTo(kCases[i].block) == NULL);
		EXPECT_EQ(block.BlockNumber(), -1);
		// Load() and SetTo() each try again, since a failed read is not cached: 2 reads where the
		// device is asked, 0 where the number is refused beforehand.
		EXPECT_EQ(f.device->reads, 2 * kCases[i].reads);

		f.device->readResult = 0;
		EXPECT_EQ(block.Load(0), STATUS_OK);
	}
	test_clear_context();
}


TEST(CachedBlock, FlushWritesTheHeldBlockBack)
{
	CacheFixture f;
	CachedBlock block(f.cache);
	// Nothing is held yet, so the call is refused without a write.
	EXPECT_EQ(block.Flush(), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(f.device->writes, 0);

	ASSERT_EQ(block.Load(2), STATUS_OK);
	block.Block()[7] = 0xaa;
	EXPECT_EQ(block.Flush(), STATUS_OK);
	EXPECT_EQ(f.device->data[2 * kBlockSize + 7], 0xaa);
	// The neighbouring byte and the next block keep their fill values, so only the change arrived.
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
		CacheFixture f;
		CachedBlock block(f.cache);
		ASSERT_EQ(block.Load(2), STATUS_OK);
		block.Block()[0] = 0xaa;
		f.device->writeResult = kCases[i].writeResult;

		EXPECT_EQ(block.Flush(), kCases[i].status);
		EXPECT_EQ(block.BlockNumber(), -1);
		// The changed bytes are gone with the block, so a second try cannot write them.
		EXPECT_EQ(block.Flush(), STATUS_INVALID_ARGUMENT);
		ASSERT_EQ(block.Load(2), STATUS_OK);
		// 3 is the device's value; the 0xaa written to the buffer was dropped. The two reads are
		// the first Load() and this one.
		EXPECT_EQ(block.Block()[0], 3);
		EXPECT_EQ(f.device->reads, 2);
	}
	test_clear_context();
}
