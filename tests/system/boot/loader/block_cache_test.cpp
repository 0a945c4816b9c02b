// The block cache of a volume: hits across handles, the order of eviction,
// its bound, reading ahead, and writes that go through to the device.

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


// A load that reads ahead takes the blocks after its own in the same device
// read, as many as asked for within the bounds, and keeps them as loaded.
TEST(BlockCache, ReadsAheadInOneDeviceRead)
{
	static const int64 kBound = boot::kBlockReadAheadBytes / kBlockSize;
	static const struct {
		const char* what;
		int32 capacity;
		int64 blockCount;
		int64 block;
		int64 ahead;
		int64 kept;			// blocks from block on that the read brought
	} kCases[] = {
		{ "as many as asked for", kBlocks, kBlocks, 4, 3, 4 },
		{ "none asked for", kBlocks, kBlocks, 4, 0, 1 },
		{ "the bound in bytes", kBlocks, kBlocks, 0, 100, kBound },
		{ "a quarter of the capacity", 12, kBlocks, 0, 100, 4 },
		{ "a small cache", 3, kBlocks, 0, 100, 1 },
		{ "the block count", kBlocks, 20, 17, 100, 3 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		CacheFixture f(kCases[i].capacity, kCases[i].blockCount);
		int64 block = kCases[i].block;
		{
			CachedBlock first(f.cache);
			ASSERT_EQ(first.Load(block, kCases[i].ahead), STATUS_OK);
			EXPECT_EQ(first.Block()[0], block + 1);
		}
		EXPECT_EQ(f.device->reads, 1);
		EXPECT_EQ(f.cache.CountBlocks(), kCases[i].kept);
		int64 kept[kBlocks];
		for (int64 j = 0; j < kCases[i].kept; j++)
			kept[j] = block + j;
		EXPECT_EQ(load_each(f, kept, kCases[i].kept), 0);
		int64 next = block + kCases[i].kept;
		if (next < kCases[i].blockCount)
			EXPECT_EQ(load_each(f, &next, 1), 1);
	}
	test_clear_context();
}


// The blocks read ahead push out the ones used longest ago, never each other
// nor the block asked for.
TEST(BlockCache, ReadAheadPushesOutTheOldestBlocks)
{
	CacheFixture f(8);
	static const int64 kOld[] = { 10, 11, 12, 13, 14, 15, 16, 17 };
	EXPECT_EQ(load_each(f, kOld, 8), 8);
	CachedBlock block(f.cache);
	ASSERT_EQ(block.Load(0, 10), STATUS_OK);
	block.Unset();
	EXPECT_EQ(f.cache.CountBlocks(), 8);
	static const int64 kKept[] = { 0, 1, 2, 13, 14, 15, 16, 17 };
	EXPECT_EQ(load_each(f, kKept, 8), 0);
	static const int64 kGone[] = { 10 };
	EXPECT_EQ(load_each(f, kGone, 1), 1);
}


// A block the cache keeps is not read again by a read-ahead, nor anything
// after it: its bytes may have been changed and not written back yet.
TEST(BlockCache, ReadAheadStopsAtAKeptBlock)
{
	CacheFixture f;
	CachedBlock changed(f.cache);
	ASSERT_EQ(changed.Load(4), STATUS_OK);
	changed.Block()[0] = 0x77;

	CachedBlock block(f.cache);
	ASSERT_EQ(block.Load(1, 10), STATUS_OK);
	EXPECT_EQ(f.device->reads, 2);
	EXPECT_EQ(f.cache.CountBlocks(), 4);
	CachedBlock again(f.cache);
	ASSERT_EQ(again.Load(4), STATUS_OK);
	EXPECT_EQ(again.Block(), changed.Block());
	EXPECT_EQ(again.Block()[0], 0x77);
	static const int64 kAhead[] = { 2, 3 };
	EXPECT_EQ(load_each(f, kAhead, 2), 0);
	EXPECT_EQ(f.device->reads, 2);
}


// A read-ahead the device cannot serve leaves the block to be read alone: a
// bad block further on, or the device's end where no block count bounds
// the blocks, fails no load that works without reading ahead.
TEST(BlockCache, AFailedReadAheadReadsTheBlockAlone)
{
	static const struct {
		const char* what;
		int64 blockCount;
		int64 badBlock;
		int64 block;
	} kCases[] = {
		{ "a bad block", kBlocks, 5, 3 },
		{ "the device's end", -1, -1, kBlocks - 2 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		CacheFixture f(kBlocks, kCases[i].blockCount);
		f.device->badBlock = kCases[i].badBlock;
		CachedBlock block(f.cache);
		ASSERT_EQ(block.Load(kCases[i].block, 10), STATUS_OK);
		EXPECT_EQ(block.Block()[0], kCases[i].block + 1);
		EXPECT_EQ(f.device->reads, 2);
		EXPECT_EQ(f.cache.CountBlocks(), 1);
	}
	test_clear_context();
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

