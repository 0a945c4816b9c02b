// The loader heap: rounding, best fit, splitting and joining of chunks, the
// realloc keep rule, large blocks, the consistency checks and exhaustion,
// and a random workload checked against a simple model of the heap.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/heap.h>
#include <boot/platform.h>
#include <generic/debug_log.h>

#include "fuzz_random.h"
#include "test.h"

namespace {

// the header in front of every payload
const size_t kHeader = 8;
// the first chunk's header plus the chunk of the 512-byte bucket array
const size_t kUsageAfterInit = 8 + 512 + kHeader;
const size_t kLargestHeapBlock = 16376;

stage2_args sArgs;
bool sHeapInitialized = false;
// where the one free chunk of a new heap begins, and its payload
addr_t sFirstFree;
size_t sInitialAvailable;


// Starts a test on a new heap and notes where its free chunk begins.
bool
fresh_heap()
{
	if (sHeapInitialized)
		heap_release(&sArgs);
	sHeapInitialized = heap_init(&sArgs) == STATUS_OK;
	if (!sHeapInitialized)
		return false;

	sInitialAvailable = heap_available();
	void* probe = malloc(1);
	sFirstFree = (addr_t)probe - kHeader;
	free(probe);
	return probe != NULL && (size_t)heap_available() == sInitialAvailable;
}


bool
in_heap(const void* address)
{
	return (addr_t)address >= sFirstFree
		&& (addr_t)address < sFirstFree + kHeader + sInitialAvailable;
}


size_t
rounded(size_t size)
{
	return size < 24 ? 24 : (size + 7) & ~(size_t)7;
}


// The debug output written since mark.
const char*
log_since(size_t mark)
{
	return platform_debug_get_log_buffer(NULL) + mark;
}


// The statistics line: the heap block's peak and use, then with the
// regions of large allocations counted.
void
expect_statistics(size_t maximum, size_t used, size_t maximumWithLarge,
	size_t usedWithLarge)
{
	size_t mark = debug_log_position();
	heap_print_statistics();
	char expected[192];
	snprintf(expected, sizeof(expected), "maximum boot loader heap usage: "
		"%zu, currently used: %zu; with large allocations: maximum %zu, "
		"currently %zu\n", maximum, used, maximumWithLarge, usedWithLarge);
	EXPECT_STREQ(log_since(mark), expected);
}


uint8
pattern_byte(uint8 seed, size_t index)
{
	return (uint8)(seed + index * 7 + (index >> 8));
}


void
fill(void* block, size_t size, uint8 seed)
{
	for (size_t i = 0; i < size; i++)
		((uint8*)block)[i] = pattern_byte(seed, i);
}


// Index of the first byte that does not hold the pattern, or size.
size_t
first_mismatch(const void* block, size_t size, uint8 seed)
{
	for (size_t i = 0; i < size; i++) {
		if (((const uint8*)block)[i] != pattern_byte(seed, i))
			return i;
	}
	return size;
}

}	// namespace


TEST(Heap, NothingIsAllocatedWithoutAHeapOrASize)
{
	if (sHeapInitialized) {
		heap_release(&sArgs);
		sHeapInitialized = false;
	}
	void* block = malloc(16);
	EXPECT_EQ(block, (void*)NULL);
	block = calloc(2, 8);
	EXPECT_EQ(block, (void*)NULL);

	ASSERT_TRUE(fresh_heap());
	block = malloc(0);
	EXPECT_EQ(block, (void*)NULL);
	block = calloc(0, 8);
	EXPECT_EQ(block, (void*)NULL);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
}


TEST(Heap, RequestsRoundUpToGranulesOfTheSmallestPayload)
{
	static const struct {
		size_t request;
		size_t payload;
	} kCases[] = {
		{1, 24}, {23, 24}, {24, 24}, {25, 32}, {100, 104}, {1000, 1000},
		{kLargestHeapBlock, kLargestHeapBlock},
	};

	ASSERT_TRUE(fresh_heap());
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("malloc(%zu)", kCases[i].request);
		void* block = malloc(kCases[i].request);
		EXPECT_EQ((addr_t)block, sFirstFree + kHeader);
		EXPECT_EQ(sInitialAvailable - heap_available(),
			kCases[i].payload + kHeader);
		fill(block, kCases[i].request, 1);
		free(block);
		EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
	}
}


TEST(Heap, LargeRequestsGetRegionsOfTheirOwn)
{
	static const struct {
		size_t request;
		size_t recorded;
	} kCases[] = {
		{kLargestHeapBlock + 1, 16384}, {16384, 16384}, {100001, 100008},
	};

	ASSERT_TRUE(fresh_heap());
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		size_t recorded = kCases[i].recorded;
		test_set_context("malloc(%zu)", kCases[i].request);
		void* block = malloc(kCases[i].request);
		ASSERT_NE(block, (void*)NULL);
		EXPECT_FALSE(in_heap(block));
		fill(block, recorded, 2);

		// the recorded size decides what realloc keeps
		void* same = realloc(block, recorded);
		EXPECT_EQ(same, block);
		void* moved = realloc(block, recorded + 1);
		ASSERT_NE(moved, (void*)NULL);
		EXPECT_NE(moved, block);
		EXPECT_EQ(first_mismatch(moved, recorded, 2), recorded);

		free(moved);
		EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
	}
}


TEST(Heap, StatisticsReportTheHighestUsage)
{
	ASSERT_TRUE(fresh_heap());
	// the probe of fresh_heap() was the highest usage so far
	expect_statistics(kUsageAfterInit + 32, kUsageAfterInit,
		kUsageAfterInit + 32, kUsageAfterInit);

	void* block = malloc(1000);
	free(block);
	expect_statistics(kUsageAfterInit + 1008, kUsageAfterInit,
		kUsageAfterInit + 1008, kUsageAfterInit);
}


// A large allocation's region is outside the heap block, but it is memory
// the boot takes: the second peak counts it, with its record in the heap.
TEST(Heap, StatisticsCountLargeAllocationsInTheSecondPeak)
{
	ASSERT_TRUE(fresh_heap());
	void* large = malloc(100001);
	ASSERT_NE(large, (void*)NULL);
	size_t record = sInitialAvailable - heap_available();
	const size_t kRegion = 100008;
	expect_statistics(kUsageAfterInit + record, kUsageAfterInit + record,
		kUsageAfterInit + record + kRegion,
		kUsageAfterInit + record + kRegion);

	free(large);
	expect_statistics(kUsageAfterInit + record, kUsageAfterInit,
		kUsageAfterInit + record + kRegion, kUsageAfterInit);

	// a new heap forgets the peak of the old one
	ASSERT_TRUE(fresh_heap());
	expect_statistics(kUsageAfterInit + 32, kUsageAfterInit,
		kUsageAfterInit + 32, kUsageAfterInit);
}


TEST(Heap, StatisticsOfANewHeapCountTheBucketArray)
{
	if (sHeapInitialized)
		heap_release(&sArgs);
	sHeapInitialized = heap_init(&sArgs) == STATUS_OK;
	ASSERT_TRUE(sHeapInitialized);

	expect_statistics(kUsageAfterInit, kUsageAfterInit, kUsageAfterInit,
		kUsageAfterInit);
}


TEST(Heap, FreedNeighboursJoinIntoOneChunk)
{
	// the order in which three adjacent blocks are freed
	static const int kOrders[][3] = {
		{0, 2, 1}, {2, 0, 1}, {0, 1, 2}, {2, 1, 0}, {1, 0, 2},
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kOrders); i++) {
		test_set_context("order %d %d %d", kOrders[i][0], kOrders[i][1],
			kOrders[i][2]);
		ASSERT_TRUE(fresh_heap());
		void* blocks[3];
		for (int j = 0; j < 3; j++)
			blocks[j] = malloc(100);
		void* fence = malloc(100);
		size_t available = heap_available();
		for (int j = 0; j < 3; j++)
			free(blocks[kOrders[i][j]]);

		// three chunks of 112 bytes make one payload of 328
		EXPECT_EQ((size_t)heap_available(), available + 328);
		void* joined = malloc(328);
		EXPECT_EQ(joined, blocks[0]);
		EXPECT_EQ((size_t)heap_available(), available);
		free(joined);
		free(fence);
		EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
	}
}


TEST(Heap, BestFitTakesTheSmallestLowestChunkAndSplitsOnlyLargeRests)
{
	ASSERT_TRUE(fresh_heap());
	static const size_t kSizes[] = {200, 100, 100, 300};
	void* blocks[4];
	void* fences[4];
	for (int i = 0; i < 4; i++) {
		blocks[i] = malloc(kSizes[i]);
		fences[i] = malloc(24);
	}
	for (int i = 3; i >= 0; i--)
		free(blocks[i]);

	void* first = malloc(90);
	EXPECT_EQ(first, blocks[1]);
	void* second = malloc(100);
	EXPECT_EQ(second, blocks[2]);

	// 200 bytes hold 152 with a rest of 48 bytes: split
	size_t available = heap_available();
	void* split = malloc(150);
	EXPECT_EQ(split, blocks[0]);
	EXPECT_EQ(available - heap_available(), 152u + kHeader);
	// the rest is the smallest chunk now
	void* rest = malloc(1);
	EXPECT_EQ((addr_t)rest, (addr_t)blocks[0] + 152 + kHeader);

	// 304 bytes for 280: the rest of 24 stays inside the block
	available = heap_available();
	void* whole = malloc(273);
	EXPECT_EQ(whole, blocks[3]);
	EXPECT_EQ(available - heap_available(), 304u);

	void* all[] = {first, second, split, rest, whole, fences[0], fences[1],
		fences[2], fences[3]};
	for (size_t i = 0; i < TEST_CASE_COUNT(all); i++)
		free(all[i]);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
}


TEST(Heap, ReallocKeepsOrMovesByTheKeepRule)
{
	static const struct {
		size_t oldSize;
		size_t newSize;
		bool kept;
	} kCases[] = {
		{312, 312, true}, {312, 200, true}, {312, 105, true},
		{312, 104, false}, {312, 400, false}, {312, 313, false},
		{120, 1, true}, {120, 119, true}, {120, 120, true},
		{120, 121, false}, {100, 101, true}, {100, 105, false},
		{16384, 5462, true}, {16384, 5461, false}, {16384, 20000, false},
		{100, 16384, false},
	};

	ASSERT_TRUE(fresh_heap());
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		size_t oldSize = kCases[i].oldSize;
		size_t newSize = kCases[i].newSize;
		test_set_context("realloc(%zu -> %zu)", oldSize, newSize);
		void* block = malloc(oldSize);
		ASSERT_NE(block, (void*)NULL);
		fill(block, oldSize, (uint8)i);

		void* result = realloc(block, newSize);
		ASSERT_NE(result, (void*)NULL);
		EXPECT_EQ(result == block, kCases[i].kept);
		size_t kept = oldSize < newSize ? oldSize : newSize;
		EXPECT_EQ(first_mismatch(result, kept, (uint8)i), kept);
		fill(result, newSize, 0);

		free(result);
		EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
	}
}


TEST(Heap, ReallocMovesIntoANewBlockOfTheNewSize)
{
	ASSERT_TRUE(fresh_heap());
	void* block = malloc(312);
	fill(block, 312, 3);
	size_t available = heap_available();

	void* moved = realloc(block, 104);
	ASSERT_NE(moved, (void*)NULL);
	EXPECT_NE(moved, block);
	EXPECT_EQ(first_mismatch(moved, 104, 3), 104u);
	// the old 312 bytes are free, the new block took 104 and its header
	EXPECT_EQ((size_t)heap_available(), available + 312 - (104 + kHeader));
	free(moved);

	void* fresh = realloc(NULL, 50);
	ASSERT_NE(fresh, (void*)NULL);
	EXPECT_EQ(sInitialAvailable - heap_available(), 56 + kHeader);
	void* freed = realloc(fresh, 0);
	EXPECT_EQ(freed, (void*)NULL);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
}


TEST(Heap, ReallocThatFailsLeavesTheBlock)
{
	ASSERT_TRUE(fresh_heap());
	void* block = malloc(200);
	fill(block, 200, 4);
	size_t available = heap_available();

	void* result = realloc(block, SIZE_MAX / 2);
	EXPECT_EQ(result, (void*)NULL);
	EXPECT_EQ(first_mismatch(block, 200, 4), 200u);
	EXPECT_EQ((size_t)heap_available(), available);
	free(block);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
}


TEST(Heap, CallocZeroFillsAndRejectsOverflowingProducts)
{
	ASSERT_TRUE(fresh_heap());
	void* used = malloc(100);
	memset(used, 0xff, 100);
	free(used);

	uint8* block = (uint8*)calloc(10, 10);
	EXPECT_EQ((void*)block, used);
	static const uint8 kZeros[100] = {};
	EXPECT_MEMEQ(block, kZeros, sizeof(kZeros));
	free(block);

	void* overflow = calloc(SIZE_MAX / 2 + 1, 2);
	EXPECT_EQ(overflow, (void*)NULL);
	overflow = calloc(2, SIZE_MAX / 2 + 1);
	EXPECT_EQ(overflow, (void*)NULL);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
}


TEST(Heap, FreeStopsTheLoaderOnDoubleFreesAndClobberedChunks)
{
	char expected[160];

	// freed twice while its chunk is in the free list
	ASSERT_TRUE(fresh_heap());
	void* block = malloc(100);
	void* fence = malloc(100);
	free(block);
	snprintf(expected, sizeof(expected), "invalid chunk in free list "
		"(%p (104)), or double free\n", (void*)((addr_t)block - kHeader));
	EXPECT_PANIC(free(block), expected);

	// freed twice after it was joined into the chunk before it
	ASSERT_TRUE(fresh_heap());
	void* first = malloc(100);
	void* second = malloc(50);
	fence = malloc(100);
	free(first);
	free(second);
	EXPECT_PANIC(free(second), "invalid chunk in free list (");

	// a header that claims more than is in use
	void* victim = malloc(40);
	size_t* header = (size_t*)victim - 1;
	*header = 0x1000000;
	snprintf(expected, sizeof(expected), "freed chunk %p clobbered (%#zx)!\n",
		(void*)header, (size_t)0x1000000 - kHeader);
	EXPECT_PANIC(free(victim), expected);
	*header = 40 + kHeader;
	free(victim);
	free(fence);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
}


TEST(Heap, UnknownAddressesOutsideTheHeapStopTheLoader)
{
	ASSERT_TRUE(fresh_heap());
	static uint64 sNotAllocated;
	char expected[128];
	snprintf(expected, sizeof(expected), "free_large(%p): unknown "
		"allocation!\n", (void*)&sNotAllocated);
	EXPECT_PANIC(free(&sNotAllocated), expected);
	snprintf(expected, sizeof(expected), "realloc(%p, 10): unknown "
		"allocation!\n", (void*)&sNotAllocated);
	EXPECT_PANIC(realloc(&sNotAllocated, 10), expected);

	void* large = malloc(20000);
	ASSERT_NE(large, (void*)NULL);
	free(large);
	snprintf(expected, sizeof(expected), "free_large(%p): unknown "
		"allocation!\n", large);
	EXPECT_PANIC(free(large), expected);
}


TEST(Heap, ExhaustionReturnsNullAndKeepsTheHeapUsable)
{
	static void* sBlocks[2200];
	const size_t kBlockSize = 16000;
	char expected[160];

	ASSERT_TRUE(fresh_heap());
	size_t count = 0;
	for (; count < TEST_CASE_COUNT(sBlocks); count++) {
		size_t mark = debug_log_position();
		size_t available = heap_available();
		sBlocks[count] = malloc(kBlockSize);
		if (sBlocks[count] != NULL)
			continue;
		snprintf(expected, sizeof(expected), "malloc(): Out of memory "
			"allocating a block of %zu bytes, only %zu left!\n", kBlockSize,
			available);
		EXPECT_STREQ(log_since(mark), expected);
		EXPECT_EQ((size_t)heap_available(), available);
		break;
	}
	ASSERT_TRUE(count < TEST_CASE_COUNT(sBlocks));
	EXPECT_GT(count, 2000u);

	// plenty left in total, but in pieces too small
	for (size_t i = 1; i + 1 < count; i += 2) {
		free(sBlocks[i]);
		sBlocks[i] = NULL;
	}
	size_t available = heap_available();
	EXPECT_GT(available, (size_t)kLargestHeapBlock * 100);
	size_t mark = debug_log_position();
	void* block = malloc(kLargestHeapBlock);
	EXPECT_EQ(block, (void*)NULL);
	snprintf(expected, sizeof(expected), "malloc(): Out of memory "
		"allocating a block of %zu bytes, no free chunks!\n",
		kLargestHeapBlock);
	EXPECT_STREQ(log_since(mark), expected);
	EXPECT_EQ((size_t)heap_available(), available);

	// regions the platform cannot give, or sizes that cannot be rounded
	static const size_t kHugeSizes[] = {SIZE_MAX / 2, SIZE_MAX - 6, SIZE_MAX};
	for (size_t i = 0; i < TEST_CASE_COUNT(kHugeSizes); i++) {
		test_set_context("malloc(%#zx)", kHugeSizes[i]);
		mark = debug_log_position();
		block = malloc(kHugeSizes[i]);
		EXPECT_EQ(block, (void*)NULL);
		EXPECT_STREQ(log_since(mark), "malloc_large(): Out of memory!\n");
		EXPECT_EQ((size_t)heap_available(), available);
	}
	test_clear_context();

	block = malloc(kBlockSize);
	EXPECT_EQ((addr_t)block, (addr_t)sBlocks[0] + kBlockSize + kHeader);
	free(block);
	for (size_t i = 0; i < count; i++)
		free(sBlocks[i]);
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
	block = malloc(kLargestHeapBlock);
	EXPECT_EQ((addr_t)block, sFirstFree + kHeader);
	free(block);
}


namespace {

// The heap as a plain list of free chunks (whole chunk sizes, headers
// included), searched linearly.
class HeapModel {
public:
	void Reset(addr_t start, size_t size)
	{
		fCount = 0;
		fAvailable = 0;
		_Add(start, size);
		fLeastAvailable = fAvailable;
	}

	size_t Available() const { return fAvailable; }
	// the lowest available size any allocation left
	size_t LeastAvailable() const { return fLeastAvailable; }

	// The chunk a request of a rounded payload size gets, or 0; its size is
	// stored in chunkSize.
	addr_t Allocate(size_t size, size_t& chunkSize)
	{
		int best = -1;
		for (int i = 0; i < fCount; i++) {
			if (fChunks[i].size - kHeader < size)
				continue;
			if (best < 0 || fChunks[i].size < fChunks[best].size
				|| (fChunks[i].size == fChunks[best].size
					&& fChunks[i].start < fChunks[best].start)) {
				best = i;
			}
		}
		if (best < 0)
			return 0;

		Chunk chunk = fChunks[best];
		_Remove(best);
		chunkSize = chunk.size;
		if (chunk.size - kHeader >= size + 32) {
			chunkSize = size + kHeader;
			_Add(chunk.start + chunkSize, chunk.size - chunkSize);
		}
		if (fAvailable < fLeastAvailable)
			fLeastAvailable = fAvailable;
		return chunk.start;
	}

	void Free(addr_t start, size_t size)
	{
		for (int i = 0; i < fCount; i++) {
			if (fChunks[i].start + fChunks[i].size == start) {
				start = fChunks[i].start;
				size += fChunks[i].size;
			} else if (start + size == fChunks[i].start)
				size += fChunks[i].size;
			else
				continue;
			_Remove(i--);
		}
		_Add(start, size);
	}

private:
	struct Chunk {
		addr_t start;
		size_t size;
	};

	void _Add(addr_t start, size_t size)
	{
		fChunks[fCount].start = start;
		fChunks[fCount].size = size;
		fCount++;
		fAvailable += size - kHeader;
	}

	void _Remove(int index)
	{
		fAvailable -= fChunks[index].size - kHeader;
		fChunks[index] = fChunks[--fCount];
	}

	Chunk fChunks[1024];
	int fCount;
	size_t fAvailable;
	size_t fLeastAvailable;
};


struct LiveBlock {
	uint8* address;
	size_t size;
	// the chunk the model predicts, for blocks from the heap
	size_t chunkSize;
	uint8 seed;
};

const int kLiveBlocks = 200;

uint32
random_next()
{
	return (uint32)(next_random() >> 16);
}


size_t
random_size(bool withLargeBlocks)
{
	uint32 kind = random_next() % 100;
	if (kind < 55)
		return 1 + random_next() % 128;
	if (kind < 85)
		return 129 + random_next() % 2048;
	if (kind < 96 || !withLargeBlocks)
		return 1 + random_next() % kLargestHeapBlock;
	return kLargestHeapBlock + 1 + random_next() % 60000;
}


bool
overlaps_another(const LiveBlock* blocks, int self)
{
	addr_t start = (addr_t)blocks[self].address;
	addr_t end = start + blocks[self].size;
	for (int i = 0; i < kLiveBlocks; i++) {
		if (i == self || blocks[i].address == NULL)
			continue;
		if (start < (addr_t)blocks[i].address + blocks[i].size
			&& (addr_t)blocks[i].address < end)
			return true;
	}
	return false;
}


bool
kept_by_realloc(size_t oldSize, size_t newSize)
{
	return newSize <= oldSize && (oldSize <= 127 || newSize > oldSize / 3);
}


// The model's prediction of realloc(block, newSize): the new address (0 for
// none) and the chunk it lies in.
addr_t
predict_realloc(HeapModel& model, const LiveBlock& block, size_t newSize,
	size_t& chunkSize)
{
	chunkSize = block.chunkSize;
	addr_t chunk = (addr_t)block.address - kHeader;
	if (newSize == 0) {
		if (block.address != NULL)
			model.Free(chunk, block.chunkSize);
		return 0;
	}
	if (block.address != NULL
		&& kept_by_realloc(block.chunkSize - kHeader, newSize)) {
		return (addr_t)block.address;
	}
	addr_t newChunk = model.Allocate(rounded(newSize), chunkSize);
	if (newChunk == 0)
		return 0;
	if (block.address != NULL)
		model.Free(chunk, block.chunkSize);
	return newChunk + kHeader;
}


// Random mallocs (reallocs of empty slots), reallocs and frees. With exact,
// every block comes from the heap and the model predicts each address and
// the available size; otherwise large blocks take part and only contents,
// overlaps and the final state are checked.
void
run_workload(uint64 seed, bool exact, int operations)
{
	static LiveBlock sBlocks[kLiveBlocks];
	static HeapModel sModel;

	ASSERT_TRUE(fresh_heap());
	memset(sBlocks, 0, sizeof(sBlocks));
	sModel.Reset(sFirstFree, sInitialAvailable + kHeader);
	fuzz_random_seed(seed);

	for (int operation = 0; operation < operations; operation++) {
		test_set_context("operation %d", operation);
		LiveBlock& block = sBlocks[random_next() % kLiveBlocks];
		ASSERT_EQ(first_mismatch(block.address, block.size, block.seed),
			block.size);

		uint32 choice = random_next() % 100;
		if (block.address != NULL && choice < 40) {
			if (exact)
				sModel.Free((addr_t)block.address - kHeader, block.chunkSize);
			free(block.address);
			block.address = NULL;
			block.size = 0;
		} else {
			size_t newSize = choice < 43 ? 0 : random_size(!exact);
			size_t chunkSize = 0;
			addr_t predicted = exact
				? predict_realloc(sModel, block, newSize, chunkSize) : 0;
			uint8* result = (uint8*)realloc(block.address, newSize);
			if (exact)
				ASSERT_EQ((addr_t)result, predicted);
			ASSERT_EQ(result == NULL, newSize == 0);

			size_t kept = block.size < newSize ? block.size : newSize;
			ASSERT_EQ(first_mismatch(result, kept, block.seed), kept);
			block.address = result;
			block.size = newSize;
			block.chunkSize = chunkSize;
			block.seed = (uint8)random_next();
			fill(block.address, block.size, block.seed);
			ASSERT_FALSE(overlaps_another(sBlocks, &block - sBlocks));
		}

		if (exact)
			ASSERT_EQ((size_t)heap_available(), sModel.Available());
	}
	test_clear_context();

	for (int i = 0; i < kLiveBlocks; i++) {
		EXPECT_EQ(first_mismatch(sBlocks[i].address, sBlocks[i].size,
			sBlocks[i].seed), sBlocks[i].size);
		free(sBlocks[i].address);
	}
	EXPECT_EQ((size_t)heap_available(), sInitialAvailable);
	void* whole = malloc(kLargestHeapBlock);
	EXPECT_EQ((addr_t)whole, sFirstFree + kHeader);
	free(whole);

	if (exact) {
		size_t peak = kUsageAfterInit + sInitialAvailable
			- sModel.LeastAvailable();
		expect_statistics(peak, kUsageAfterInit, peak, kUsageAfterInit);
	}
}

}	// namespace


TEST(Heap, RandomWorkloadMatchesTheModel)
{
	run_workload(0x6b656c766f2d6870ull, true, 50000);
}


TEST(Heap, RandomWorkloadAcrossTheLargeThreshold)
{
	run_workload(0x1234567887654321ull, false, 50000);
}
