// Region bookkeeping and kernel addresses, through the host platform whose
// regions are real mappings. The counter lives on from test to test, so the
// tests work relative to its current value.

#include <string.h>

#include <boot/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <generic/allocated_regions.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// 2^39 bytes. The drain test passes it as the limit and builds ranges that end exactly on it or
// 0x1000 bytes past it.
const uint64 k512GB = 512ULL << 30;
const char* const kUnknownRegion
	= "platform_free_region: Unknown region to free??";



// Returns the loader address, or null on failure. A region the caller does not free stays in the
// list for the tests that follow.
char*
allocate_region(size_t size, void* kernelAddress = NULL)
{
	ensure_heap();
	void* address = kernelAddress;
	// The variable works both ways: the wished kernel address goes in and the loader address comes
	// out, so the wish can be seen again only through to_kernel().
	if (platform_allocate_region(&address, size, 3, false) != STATUS_OK)
		return NULL;
	return (char*)address;
}


// STATUS_ERROR shows as 0 here; no kernel address is 0.
uint64
to_kernel(const void* address)
{
	// Converting is more than a query: the first conversion of a region without a kernel address
	// assigns one and advances the counter. The order of these calls therefore decides the
	// addresses a test may expect.
	uint64 result = 0;
	if (platform_bootloader_address_to_kernel_address((void*)address, &result)
			!= STATUS_OK) {
		return 0;
	}
	return result;
}


// Finds only regions that already have a kernel address, from a wish or from an earlier
// to_kernel(); it assigns none itself.
void*
to_loader(uint64 address)
{
	void* result = NULL;
	if (platform_kernel_address_to_bootloader_address(address, &result)
			!= STATUS_OK) {
		return NULL;
	}
	return result;
}


// The range runs from 0x1000 below the limit to 0x1000 above it. The address to convert does not
// matter, since pending ranges are drained before the lookup and the panic is expected there.
void
convert_with_ranges_beyond_512gb()
{
	insert_physical_allocated_range(k512GB - 0x1000, 0x2000);
	uint64 result;
	regions_loader_to_kernel((void*)0x1000, &result, k512GB);
}

}	// namespace


TEST(AllocatedRegions, VirtualAddressCounter)
{
	// This start value holds only while nothing has advanced the counter, so the test has to run
	// before those that convert addresses.
	EXPECT_EQ(get_current_virtual_address(), 0xffffffff82000000ULL);
	uint64 start = get_current_virtual_address();
	uint64 first = get_next_virtual_address(1);
	// Each call returns the counter as it was and then adds the size rounded up to 0x1000: 1 adds
	// 0x1000, 0x1001 adds 0x2000 and 0x3000 adds itself, 0x6000 together.
	uint64 second = get_next_virtual_address(0x1001);
	uint64 third = get_next_virtual_address(0x3000);
	EXPECT_EQ(first, start);
	EXPECT_EQ(second, start + 0x1000);
	EXPECT_EQ(third, start + 0x3000);
	EXPECT_EQ(get_current_virtual_address(), start + 0x6000);
}


TEST(AllocatedRegions, AddressesInsideOneRegionKeepTheirDistance)
{
	char* region = allocate_region(0x2800);
	ASSERT_NE(region, (char*)NULL);
	// Allocating without a wish leaves the counter alone, so this is the address the first
	// conversion below will assign.
	uint64 next = get_current_virtual_address();

	// The first address asked for lies inside the region, yet it is the region's start that gets
	// the counter's value; the offset 0x10 is added on top.
	uint64 low = to_kernel(region + 0x10);
	uint64 high = to_kernel(region + 0x27ff);
	EXPECT_EQ(low, next + 0x10);
	EXPECT_EQ(high - low, 0x27efu);
	// assigned once, advanced by whole pages
	uint64 start = to_kernel(region);
	EXPECT_EQ(start, next);
	EXPECT_EQ(get_current_virtual_address(), next + 0x3000);
	// the region ends at the size asked for, not at its last page's end
	EXPECT_EQ(to_kernel(region + 0x2800), 0u);
	// The same exclusive end applies in this direction: offset 0x27ff is the last byte, although
	// the third page reaches to 0x2fff.
	EXPECT_EQ(to_loader(next + 0x27ff), region + 0x27ff);
	EXPECT_EQ(to_loader(next + 0x2800), (void*)NULL);
}


TEST(AllocatedRegions, RequestedKernelAddressIsKept)
{
	const uint64 kWanted = 0xffffffff80100000ULL;
	uint64 next = get_current_virtual_address();
	char* region = allocate_region(0x1800, (void*)kWanted);
	ASSERT_NE(region, (char*)NULL);
	// The loader's memory lies elsewhere than the wish, so the conversions below cannot pass by
	// returning their input.
	EXPECT_NE((uint64)(addr_t)region, kWanted);

	// This works before any to_kernel() because the wish is the region's kernel address from the
	// start.
	EXPECT_EQ(to_loader(kWanted + 0x1000), region + 0x1000);
	uint64 kernelAddress = to_kernel(region + 0x20);
	EXPECT_EQ(kernelAddress, kWanted + 0x20);
	// A kept wish takes nothing from the counter.
	EXPECT_EQ(get_current_virtual_address(), next);
}


// Two images linked at overlapping addresses: the first keeps its wish, a
// later one that overlaps it is placed by the counter; one that only
// touches it keeps its own.
TEST(AllocatedRegions, OverlappingRequestedAddressesAreMoved)
{
	// The first image covers kBase up to, but not including, kBase + 0x3000 and stays allocated
	// through all cases. The base is clear of the region the test before leaves at
	// 0xffffffff80100000.
	const uint64 kBase = 0xffffffff80400000ULL;
	char* first = allocate_region(0x3000, (void*)kBase);
	ASSERT_NE(first, (char*)NULL);
	EXPECT_EQ(to_kernel(first), kBase);

	static const struct {
		const char* what;
		uint64 wish;
		uint64 size;
		bool kept;
	} kCases[] = {
		{ "the same address", kBase, 0x3000, false },
		{ "inside it", kBase + 0x1000, 0x800, false },
		{ "reaching into it from below", kBase - 0x1000, 0x1001, false },
		{ "covering it", kBase - 0x1000, 0x5000, false },
		{ "right below it", kBase - 0x2000, 0x2000, true },
		{ "right after it", kBase + 0x3000, 0x1000, true },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		// Ends are exclusive: a wish at kBase - 0x1000 with 0x1001 bytes covers the first byte of
		// the image and is moved, while 0x2000 bytes from kBase - 0x2000 end right at kBase and
		// stay.
		const auto& row = kCases[i];
		test_set_context("%s", row.what);
		uint64 next = get_current_virtual_address();
		char* region = allocate_region(row.size, (void*)row.wish);
		ASSERT_NE(region, (char*)NULL);
		uint64 kernelAddress = to_kernel(region);
		EXPECT_EQ(kernelAddress, row.kept ? row.wish : next);
		// the first image's addresses still lead to the first image
		EXPECT_EQ(to_loader(kBase + 0x10), first + 0x10);
		// Freed again so that the first image is the only one of this test the next case can
		// collide with.
		EXPECT_EQ(platform_free_region(region, row.size), STATUS_OK);
	}
	test_clear_context();
	EXPECT_EQ(platform_free_region(first, 0x3000), STATUS_OK);
}


TEST(AllocatedRegions, KernelToLoaderOnlyForConvertedRegions)
{
	char* region = allocate_region(0x1000);
	ASSERT_NE(region, (char*)NULL);
	uint64 next = get_current_virtual_address();

	// The region would get this very address, but until it is converted nothing is found there.
	EXPECT_EQ(to_loader(next), (void*)NULL);
	// A region not yet converted has 0 as its kernel address, and that must not count as a match
	// for address 0.
	EXPECT_EQ(to_loader(0), (void*)NULL);
	uint64 kernelAddress = to_kernel(region);
	EXPECT_EQ(kernelAddress, next);
	EXPECT_EQ(to_loader(next + 0x123), region + 0x123);
}


TEST(AllocatedRegions, FreeingNeedsTheExactAddressAndSize)
{
	char* older = allocate_region(0x1000);
	char* region = allocate_region(0x1800);
	char* newer = allocate_region(0x1000);
	ASSERT_NE(older, (char*)NULL);
	ASSERT_NE(region, (char*)NULL);
	ASSERT_NE(newer, (char*)NULL);
	// Converted before it is freed, so that the lookups after freeing can be checked in both
	// directions.
	uint64 kernelAddress = to_kernel(region);

	// The region fills two pages, 0x2000 bytes, but even this rounded size is refused, as are its
	// first page and its tail alone. The successful free below shows that the refusals left it in
	// place.
	EXPECT_PANIC(platform_free_region(region, 0x2000), kUnknownRegion);
	EXPECT_PANIC(platform_free_region(region, 0x1000), kUnknownRegion);
	EXPECT_PANIC(platform_free_region(region + 0x1000, 0x800), kUnknownRegion);

	status_code status = platform_free_region(region, 0x1800);
	EXPECT_EQ(status, STATUS_OK);
	EXPECT_EQ(to_kernel(region), 0u);
	EXPECT_EQ(to_loader(kernelAddress), (void*)NULL);
	EXPECT_PANIC(platform_free_region(region, 0x1800), kUnknownRegion);

	// the neighbours in the list stay linked
	EXPECT_EQ(regions_first()->paddr, (uint64)(addr_t)newer);
	// New regions go to the front, so the freed one stood between these two.
	EXPECT_EQ(regions_first()->next->paddr, (uint64)(addr_t)older);
	EXPECT_NE(to_kernel(older), 0u);
	EXPECT_NE(to_kernel(newer), 0u);
}


TEST(AllocatedRegions, PhysicalAllocatedRangesAreDrained)
{
	ensure_heap();
	// The pattern makes sure that the zeros found later were written by the drain.
	memset(gKernelArgs.physical_allocated_range, 0xee,
		sizeof(gKernelArgs.physical_allocated_range));
	gKernelArgs.num_physical_allocated_ranges = 0;
	insert_physical_allocated_range(0x100000, 0x2000);
	insert_physical_allocated_range(0x200000, 0x1000);
	uint64 next = get_current_virtual_address();

	// The address lies in the second range only, yet this one conversion drains both. The pointer
	// is a mere number here and is not followed.
	uint64 kernelAddress = to_kernel((void*)0x200800);
	EXPECT_EQ(kernelAddress, next + 0x800);
	EXPECT_EQ(gKernelArgs.num_physical_allocated_ranges, 0u);
	for (int i = 0; i < 2; i++) {
		test_set_context("entry %d", i);
		EXPECT_EQ(gKernelArgs.physical_allocated_range[i].start, 0u);
		EXPECT_EQ(gKernelArgs.physical_allocated_range[i].size, 0u);
	}
	test_clear_context();

	// drained in index order, each prepended; no kernel address until asked
	allocated_region* first = regions_first();
	EXPECT_EQ(first->paddr, 0x200000u);
	EXPECT_EQ(first->size, 0x1000u);
	EXPECT_EQ(first->next->paddr, 0x100000u);
	EXPECT_EQ(first->next->size, 0x2000u);
	EXPECT_EQ(first->next->vaddr, 0u);
	// The 0x200000 range took one page of the counter, so this one starts at next + 0x1000, and
	// the address lies another 0x1000 into it.
	kernelAddress = to_kernel((void*)0x101000);
	EXPECT_EQ(kernelAddress, next + 0x2000);

	// every conversion drains first, even one that finds nothing
	insert_physical_allocated_range(0x300000, 0x1000);
	EXPECT_EQ(to_kernel((void*)0x10), 0u);
	EXPECT_EQ(gKernelArgs.num_physical_allocated_ranges, 0u);
	kernelAddress = to_kernel((void*)0x300000);
	EXPECT_EQ(kernelAddress, next + 0x3000);
}


TEST(AllocatedRegions, DrainLimit)
{
	ensure_heap();
	gKernelArgs.num_physical_allocated_ranges = 0;
	EXPECT_PANIC(convert_with_ranges_beyond_512gb(),
		"Can't currently support more than 512GB of RAM!");

	// up to the limit is fine, and the host passes none
	insert_physical_allocated_range(k512GB - 0x1000, 0x1000);
	uint64 result = 0;
	// The range ends exactly at the limit, which is still allowed; the address is 0x800 below that
	// end.
	status_code status = regions_loader_to_kernel(
		(void*)(addr_t)(k512GB - 0x800), &result, k512GB);
	EXPECT_EQ(status, STATUS_OK);
	// The platform call sets no limit, so a range at 1 TB converts too.
	insert_physical_allocated_range(2 * k512GB, 0x1000);
	EXPECT_NE(to_kernel((void*)(addr_t)(2 * k512GB)), 0u);
}


TEST(AllocatedRegions, KernelAddressesInOrderOfFirstConversion)
{
	char* a = allocate_region(0x1000);
	char* b = allocate_region(0x3000);
	char* c = allocate_region(0x1800);
	ASSERT_NE(a, (char*)NULL);
	ASSERT_NE(b, (char*)NULL);
	ASSERT_NE(c, (char*)NULL);
	// The list runs from newest to oldest, whatever order the conversions below take.
	EXPECT_EQ(regions_first()->paddr, (uint64)(addr_t)c);
	EXPECT_EQ(regions_first()->next->paddr, (uint64)(addr_t)b);
	EXPECT_EQ(regions_first()->next->next->paddr, (uint64)(addr_t)a);

	uint64 next = get_current_virtual_address();
	uint64 kernelC = to_kernel(c);
	uint64 kernelA = to_kernel(a);
	uint64 kernelB = to_kernel(b);
	EXPECT_EQ(kernelC, next);
	// Sizes count in whole pages: c with 0x1800 bytes takes 0x2000, a takes 0x1000 and b takes
	// 0x3000.
	EXPECT_EQ(kernelA, next + 0x2000);
	EXPECT_EQ(kernelB, next + 0x3000);
	EXPECT_EQ(get_current_virtual_address(), next + 0x6000);

	// of two overlapping regions, the newer one answers
	status_code older = regions_add(0x400000, 0x2000, 0);
	status_code newer = regions_add(0x401000, 0x1000, 0);
	ASSERT_EQ(older, STATUS_OK);
	ASSERT_EQ(newer, STATUS_OK);
	// Both regions hold this address. The newer starts at next + 0x6000 and the offset is 0x800;
	// the older would have given next + 0x7800.
	uint64 overlapped = to_kernel((void*)0x401800);
	EXPECT_EQ(overlapped, next + 0x6800);
	// The older region was passed over and still has no kernel address.
	EXPECT_EQ(regions_first()->next->vaddr, 0u);
}
