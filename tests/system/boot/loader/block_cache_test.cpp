// The block cache of a volume: hits across handles, the order of eviction,
// its bound, and writes that go through to the device.

#include <boot/block_cache.h>
#include <boot/cached_block.h>

#include "scripted_device.h"
#include "test.h"

using boot::CachedBlock;

namespace {

// Loads each block in turn through a handle of its own and lets it go;
// the device reads that took.
int32
load_each(CacheFixture& f, const int64* blocks, size_t count)
{
	int32 reads = f.device->reads;
	for (size_t i = 0; i < count; i++) {
		CachedBlock block(f.cache);
		const uint8* data = block.SetTo(blocks[i]);
		if (data == NULL || data[0] != blocks[i] + 1)
			return -1;
	}
	return f.device->reads - reads;
}

}	// namespace


TEST(BlockCache, HandlesOfOneBlockShareItsBytes)
{
	CacheFixture f;
	CachedBlock first(f.cache);
	CachedBlock second(f.cache);
	ASSERT_TRUE(first.SetTo(4) != NULL);
	EXPECT_TRUE(second.SetTo(4) == first.Block());
	EXPECT_EQ(f.device->reads, 1);
	EXPECT_EQ(f.cache.CountBlocks(), 1);
}


// The block used longest ago that nobody holds goes first; a use through a
// handle that already holds the block counts as a use.
TEST(BlockCache, EvictsTheLeastRecentlyUsedBlock)
{
	CacheFixture f(3);
	static const int64 kFill[] = { 0, 1, 2 };
	EXPECT_EQ(load_each(f, kFill, 3), 3);

	CachedBlock held(f.cache);
	ASSERT_EQ(held.Load(1), STATUS_OK);
	static const int64 kTouch[] = { 0 };
	EXPECT_EQ(load_each(f, kTouch, 1), 0);
	ASSERT_EQ(held.Load(1), STATUS_OK);
	held.Unset();

	// 2 is now the oldest, then 0, then 1
	static const int64 kNew[] = { 5 };
	EXPECT_EQ(load_each(f, kNew, 1), 1);
	static const int64 kKept[] = { 0, 1, 5 };
	EXPECT_EQ(load_each(f, kKept, 3), 0);
	static const int64 kEvicted[] = { 2 };
	EXPECT_EQ(load_each(f, kEvicted, 1), 1);
	EXPECT_EQ(f.cache.CountBlocks(), 3);
}


// Held blocks are never evicted: when every block is held the cache grows,
// and it shrinks to its capacity again as they are let go.
TEST(BlockCache, KeepsHeldBlocksBeyondItsCapacityOnlyWhileHeld)
{
	CacheFixture f(2);
	static const int64 kAll[] = { 0, 1, 2, 3, 4, 5, 6, 7 };
	EXPECT_EQ(load_each(f, kAll, 8), 8);
	EXPECT_EQ(f.cache.CountBlocks(), 2);

	CachedBlock* handles[4];
	for (int32 i = 0; i < 4; i++) {
		handles[i] = new(std::nothrow) CachedBlock(f.cache);
		ASSERT_TRUE(handles[i] != NULL);
		ASSERT_EQ(handles[i]->Load(i), STATUS_OK);
	}
	EXPECT_EQ(f.cache.CountBlocks(), 4);
	for (int32 i = 0; i < 4; i++)
		EXPECT_EQ(handles[i]->Block()[kBlockSize - 1], i + 1);

	for (int32 i = 0; i < 4; i++)
		delete handles[i];
	EXPECT_EQ(f.cache.CountBlocks(), 2);
	// the two used last are the ones kept
	static const int64 kLast[] = { 2, 3 };
	EXPECT_EQ(load_each(f, kLast, 2), 0);
}


// A read that fails keeps nothing: neither the block asked for nor the one
// whose place it was to take.
TEST(BlockCache, AFailedReadIsNotKept)
{
	CacheFixture f(1);
	static const int64 kFirst[] = { 0 };
	EXPECT_EQ(load_each(f, kFirst, 1), 1);

	f.device->readResult = STATUS_IO_ERROR;
	CachedBlock block(f.cache);
	EXPECT_EQ(block.Load(1), STATUS_IO_ERROR);
	EXPECT_EQ(block.Load(1), STATUS_IO_ERROR);
	EXPECT_EQ(f.device->reads, 3);

	f.device->readResult = 0;
	static const int64 kBoth[] = { 1, 0 };
	EXPECT_EQ(load_each(f, kBoth, 2), 2);
}


// What a handle writes back is what every later load sees, without a read.
TEST(BlockCache, AFlushedBlockIsSeenByLaterLoads)
{
	CacheFixture f;
	{
		CachedBlock block(f.cache);
		ASSERT_EQ(block.Load(6), STATUS_OK);
		block.Block()[1] = 0x5a;
		EXPECT_EQ(block.Flush(), STATUS_OK);
	}
	EXPECT_EQ(f.device->data[6 * kBlockSize + 1], 0x5a);
	CachedBlock again(f.cache);
	ASSERT_EQ(again.Load(6), STATUS_OK);
	EXPECT_EQ(again.Block()[1], 0x5a);
	EXPECT_EQ(f.device->reads, 1);
	EXPECT_EQ(f.device->writes, 1);
}


// Blocks written past the handles bring the kept copies up to date, held
// or not; a write that fails forgets them, so that they are read again.
TEST(BlockCache, WrittenBlocksUpdateOrForgetTheKeptCopies)
{
	static const struct {
		const char* what;
		ssize_t writeResult;
		status_code status;
	} kCases[] = {
		{ "a write", 0, STATUS_OK },
		{ "a write error", STATUS_NOT_ALLOWED, STATUS_NOT_ALLOWED },
		{ "a short write", 100, STATUS_ERROR },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		CacheFixture f;
		static const int64 kKept[] = { 2, 4 };
		EXPECT_EQ(load_each(f, kKept, 2), 2);
		CachedBlock held(f.cache);
		ASSERT_EQ(held.Load(3), STATUS_OK);

		uint8 data[2 * kBlockSize];
		memset(data, 0xee, sizeof(data));
		f.device->writeResult = kCases[i].writeResult;
		EXPECT_EQ(f.cache.WriteBlocks(2, data, 2), kCases[i].status);
		f.device->writeResult = 0;
		bool written = kCases[i].status == STATUS_OK;
		if (written) {
			EXPECT_EQ(held.BlockNumber(), 3);
			EXPECT_EQ(held.Block()[0], 0xee);
		} else
			EXPECT_EQ(held.BlockNumber(), -1);

		int32 reads = f.device->reads;
		CachedBlock block(f.cache);
		ASSERT_EQ(block.Load(2), STATUS_OK);
		EXPECT_EQ(block.Block()[0], f.device->data[2 * kBlockSize]);
		ASSERT_EQ(block.Load(4), STATUS_OK);
		EXPECT_EQ(block.Block()[0], 5);
		EXPECT_EQ(f.device->reads - reads, written ? 0 : 1);
	}
	test_clear_context();
}


TEST(BlockCache, RefusesWritesOutsideTheDevice)
{
	static const struct {
		const char* what;
		int64 block;
		int64 count;
	} kCases[] = {
		{ "past the end", kBlocks - 1, 2 },
		{ "at the end", kBlocks, 1 },
		{ "a negative block", -1, 1 },
		{ "no block", 0, 0 },
		{ "an offset past 63 bits", (int64)1 << 55, 1 },
		{ "a count past 63 bits", 1, (int64)1 << 55 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		CacheFixture f(kBlocks, i < 2 ? kBlocks : -1);
		uint8 data[2 * kBlockSize] = {};
		EXPECT_EQ(f.cache.WriteBlocks(kCases[i].block, data, kCases[i].count),
			STATUS_BAD_DATA);
		EXPECT_EQ(f.device->writes, 0);
	}
	test_clear_context();
}

