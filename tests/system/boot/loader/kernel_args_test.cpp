// The kernel-arguments memory pool. The pool's state lives on from test to
// test, so every test first opens a chunk of its own.

#include <string.h>

#include <boot/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <generic/allocated_regions.h>

#include "heap_setup.h"
#include "test.h"

namespace {

const size_t kChunkSize = 65536;



uint64
recorded_size()
{
	return total_address_ranges_size(gKernelArgs.kernel_args_range,
		gKernelArgs.num_kernel_args_ranges);
}


uint64
kernel_address(void* address)
{
	uint64 result = 0;
	EXPECT_EQ(platform_bootloader_address_to_kernel_address(address, &result),
		STATUS_OK);
	return result;
}


bool
recorded(void* block, uint64 size)
{
	return is_address_range_covered(gKernelArgs.kernel_args_range,
		gKernelArgs.num_kernel_args_ranges, kernel_address(block), size);
}


// Returns the start of a new, entirely free chunk: half-chunk requests never
// get regions of their own, and a new chunk is the moment the recorded
// ranges grow. Giving the chunk's first block back empties the chunk again.
char*
open_empty_chunk()
{
	ensure_heap();
	for (;;) {
		uint64 before = recorded_size();
		char* block = (char*)kernel_args_malloc(kChunkSize / 2, 1);
		if (block == NULL)
			return NULL;
		if (recorded_size() != before) {
			kernel_args_free(block);
			return block;
		}
	}
}


void
fill_kernel_args_ranges(uint64 lastEnd)
{
	gKernelArgs.num_kernel_args_ranges = MAX_KERNEL_ARGS_RANGE;
	for (uint32 i = 0; i < MAX_KERNEL_ARGS_RANGE; i++) {
		gKernelArgs.kernel_args_range[i].start = 0x100000 + i * 0x10000;
		gKernelArgs.kernel_args_range[i].size = 0x1000;
	}
	gKernelArgs.kernel_args_range[MAX_KERNEL_ARGS_RANGE - 1].start
		= lastEnd - 0x1000;
}

}	// namespace


TEST(KernelArgsPool, OnlyTheLastBlockCanBeGivenBack)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);

	char* first = (char*)kernel_args_malloc(100, 1);
	EXPECT_EQ(first, chunk);
	char* second = (char*)kernel_args_malloc(100, 1);
	EXPECT_EQ(second, chunk + 100);

	// not the last block: nothing happens
	kernel_args_free(first);
	EXPECT_EQ(kernel_args_malloc(10, 1), (void*)(chunk + 200));

	kernel_args_free(chunk + 200);
	EXPECT_EQ(kernel_args_malloc(10, 1), (void*)(chunk + 200));
	kernel_args_free(chunk + 200);
	// once given back, there is no last block until the next allocation
	kernel_args_free(chunk + 200);
	kernel_args_free(NULL);
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)(chunk + 200));
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)(chunk + 201));
}


TEST(KernelArgsPool, Alignment)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);

	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)chunk);
	// size + alignment - 1 bytes are taken, from the unaligned position on
	EXPECT_EQ(kernel_args_malloc(8, 16), (void*)(chunk + 16));
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)(chunk + 1 + 23));
	EXPECT_EQ(kernel_args_malloc(3, 128), (void*)(chunk + 128));
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)(chunk + 25 + 130));
}


TEST(KernelArgsPool, ChunkSwitch)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);
	EXPECT_EQ(kernel_args_malloc(60000, 1), (void*)chunk);
	uint64 recordedBefore = recorded_size();

	char* next = (char*)kernel_args_malloc(10000, 1);
	ASSERT_NE(next, (char*)NULL);
	EXPECT_TRUE(next < chunk || next >= chunk + kChunkSize);
	EXPECT_EQ(recorded_size(), recordedBefore + kChunkSize);
	EXPECT_TRUE(recorded(next, kChunkSize));

	// the 5536 bytes left in the old chunk are abandoned
	EXPECT_EQ(kernel_args_malloc(5536, 1), (void*)(next + 10000));
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)(next + 15536));
}


TEST(KernelArgsPool, LargeRequestGetsItsOwnRegion)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);
	EXPECT_EQ(kernel_args_malloc(30000, 1), (void*)chunk);
	uint64 recordedBefore = recorded_size();

	char* large = (char*)kernel_args_malloc(40000, 1);
	ASSERT_NE(large, (char*)NULL);
	EXPECT_TRUE(large < chunk || large >= chunk + kChunkSize);
	memset(large, 0x5a, 40000);
	EXPECT_TRUE(recorded(large, 40000));
	EXPECT_EQ(recorded_size(), recordedBefore + ROUNDUP(40000, kPageSize));

	// the region cannot be given back, while the chunk's last block still can
	kernel_args_free(large);
	kernel_args_free(chunk);
	EXPECT_EQ(kernel_args_malloc(35536, 1), (void*)chunk);
	EXPECT_EQ(recorded_size(), recordedBefore + ROUNDUP(40000, kPageSize));
}


TEST(KernelArgsPool, RecordsKernelAddresses)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);
	uint64 chunkKernelAddress = kernel_address(chunk);
	EXPECT_GE(chunkKernelAddress, KERNEL_ADDRESS_WINDOW_START);
	EXPECT_TRUE(recorded(chunk, kChunkSize));
	EXPECT_FALSE(is_address_range_covered(gKernelArgs.kernel_args_range,
		gKernelArgs.num_kernel_args_ranges, (addr_t)chunk, 1));

	// blocks inside the chunk keep their distance in the kernel's view
	char* block = (char*)kernel_args_malloc(5000, 1);
	uint64 blockEnd = kernel_address(block + 4999);
	EXPECT_EQ(blockEnd, chunkKernelAddress + 4999);
}


TEST(KernelArgsPool, FullRangeTable)
{
	ensure_heap();
	addr_range saved[MAX_KERNEL_ARGS_RANGE];
	memcpy(saved, gKernelArgs.kernel_args_range, sizeof(saved));
	uint32 savedCount = gKernelArgs.num_kernel_args_ranges;

	// the next chunk's kernel address is the next one the counter hands out
	fill_kernel_args_ranges(get_current_virtual_address() + 0x100000);
	EXPECT_PANIC(open_empty_chunk(), "kernel_args max range too low!\n");

	uint64 next = get_current_virtual_address();
	fill_kernel_args_ranges(next);
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);
	uint64 chunkKernelAddress = kernel_address(chunk);
	EXPECT_EQ(chunkKernelAddress, next);
	EXPECT_EQ(gKernelArgs.num_kernel_args_ranges, MAX_KERNEL_ARGS_RANGE);
	const addr_range& merged
		= gKernelArgs.kernel_args_range[MAX_KERNEL_ARGS_RANGE - 1];
	EXPECT_EQ(merged.start, next - 0x1000);
	EXPECT_EQ(merged.size, 0x1000 + kChunkSize);

	memcpy(gKernelArgs.kernel_args_range, saved, sizeof(saved));
	gKernelArgs.num_kernel_args_ranges = savedCount;
}


TEST(KernelArgsPool, Failures)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);
	uint64 recordedBefore = recorded_size();

	// no address space for it: null, and the pool goes on as before
	EXPECT_EQ(kernel_args_malloc((size_t)1 << 50, 1), (void*)NULL);
	// size + alignment - 1 would wrap around
	EXPECT_EQ(kernel_args_malloc(SIZE_MAX, 2), (void*)NULL);
	EXPECT_EQ(recorded_size(), recordedBefore);
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)chunk);

	EXPECT_PANIC(kernel_args_malloc(1, 3), "alignment");
}


TEST(KernelArgsPool, Strdup)
{
	char* chunk = open_empty_chunk();
	ASSERT_NE(chunk, (char*)NULL);

	const char* text = "kernel_x86_64";
	char* copy = kernel_args_strdup(text);
	EXPECT_EQ(copy, chunk);
	EXPECT_STREQ(copy, text);
	EXPECT_EQ(kernel_args_malloc(1, 1), (void*)(chunk + strlen(text) + 1));

	EXPECT_EQ(kernel_args_strdup(NULL), (char*)NULL);
	EXPECT_EQ(kernel_args_strdup(""), (char*)NULL);
}
