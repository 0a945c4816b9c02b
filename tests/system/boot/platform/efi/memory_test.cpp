// Regions, the heap block and device mappings on the simulated firmware,
// whose pages are real mappings. The kernel-address counter lives on from
// test to test, so the tests work relative to its current value.

#include <string.h>

#include <boot/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/efi_platform.h>
#include <efi/mmu.h>
#include <generic/allocated_regions.h>

#include "heap_setup.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const uint64 k512GB = 512ULL << 30;
// free physical addresses of the host process, below 512 GiB
const addr_t kExactAddress = 0x6000000000;
const char* const kUnknownRegion
	= "platform_free_region: Unknown region to free??";
const char* const kTooMuchMemory
	= "Can't currently support more than 512GB of RAM!";


// A fresh firmware with a console (for panics) and the loader heap (for
// the region records) on it.
void
start()
{
	firmware_reset();
	console_init();
	ensure_heap();
	gFirmware.eventsLength = 0;
}


uint64
to_kernel(void* address)
{
	uint64 result = 0;
	if (platform_bootloader_address_to_kernel_address(address, &result)
			!= STATUS_OK) {
		return 0;
	}
	return result;
}


void
allocate_at(addr_t physicalAddress, size_t size)
{
	void* address = (void*)physicalAddress;
	platform_allocate_region(&address, size, 3, true);
}

}	// namespace


TEST(EFIMemory, HeapBlock)
{
	start();
	stage2_args args;
	memset(&args, 0, sizeof(args));
	void* base = NULL;
	void* top = NULL;
	ASSERT_EQ(platform_init_heap(&args, &base, &top), STATUS_OK);

	EXPECT_EQ((addr_t)top - (addr_t)base, 0x2000000UL);
	SimulatedAllocation* block = firmware_find_allocation((addr_t)base);
	ASSERT_TRUE(block != NULL);
	EXPECT_EQ(block->pages, 0x2000UL);
	EXPECT_EQ(block->type, AllocateAnyPages);
	EXPECT_EQ(block->memoryType, EfiLoaderData);
	((char*)top)[-1] = 1;

	// the block is no region: the kernel never sees it
	EXPECT_EQ(to_kernel(base), 0ULL);

	EXPECT_PANIC(platform_release_heap(&args, (char*)base + 4096),
		"Attempt to release heap with wrong base address!");
	platform_release_heap(&args, base);
	EXPECT_TRUE(firmware_find_allocation((addr_t)base) == NULL);
	EXPECT_GE(firmware_event_index("FreePages 8192"), 0);

	// once released, the block is gone: a second release is refused
	EXPECT_PANIC(platform_release_heap(&args, base),
		"Attempt to release heap with wrong base address!");
}


TEST(EFIMemory, HeapBlockRefused)
{
	start();
	gFirmware.failAllocations = true;
	stage2_args args;
	void* base = NULL;
	void* top = NULL;
	EXPECT_EQ(platform_init_heap(&args, &base, &top), STATUS_NO_MEMORY);
}


TEST(EFIMemory, RegionFromTheFirmware)
{
	start();
	void* address = NULL;
	ASSERT_EQ(platform_allocate_region(&address, 5000, 3, false), STATUS_OK);

	SimulatedAllocation* pages = firmware_find_allocation((addr_t)address);
	ASSERT_TRUE(pages != NULL);
	EXPECT_EQ(pages->pages, 2UL);
	EXPECT_EQ(pages->type, AllocateAnyPages);
	EXPECT_EQ(pages->memoryType, EfiLoaderData);
	memset(address, 0x5a, 8192);

	allocated_region* region = regions_find_exact((addr_t)address, 5000);
	ASSERT_TRUE(region != NULL);
	EXPECT_EQ(region->vaddr, 0ULL);

	// the kernel address is given on first conversion
	uint64 counter = get_current_virtual_address();
	EXPECT_EQ(to_kernel((char*)address + 100), counter + 100);
	EXPECT_EQ(get_current_virtual_address(), counter + 8192);
}


TEST(EFIMemory, WishedForAddressIsTheKernelAddress)
{
	start();
	const uint64 kKernelAddress = 0xffffffff80100000ULL;
	void* address = (void*)(addr_t)kKernelAddress;
	uint64 counter = get_current_virtual_address();
	ASSERT_EQ(platform_allocate_region(&address, 0x3000, 7, false), STATUS_OK);

	EXPECT_NE((addr_t)address, (addr_t)kKernelAddress);
	EXPECT_EQ(firmware_find_allocation((addr_t)address)->type,
		AllocateAnyPages);
	EXPECT_EQ(to_kernel((char*)address + 0x2000), kKernelAddress + 0x2000);
	EXPECT_EQ(get_current_virtual_address(), counter);
}


TEST(EFIMemory, ExactAddressIsThePhysicalAddress)
{
	start();
	void* address = (void*)kExactAddress;
	ASSERT_EQ(platform_allocate_region(&address, 4096, 3, true), STATUS_OK);

	EXPECT_EQ((addr_t)address, kExactAddress);
	SimulatedAllocation* pages = firmware_find_allocation(kExactAddress);
	ASSERT_TRUE(pages != NULL);
	EXPECT_EQ(pages->type, AllocateAddress);
	EXPECT_EQ(pages->memoryType, EfiLoaderData);
	allocated_region* region = regions_find_exact(kExactAddress, 4096);
	ASSERT_TRUE(region != NULL);
	EXPECT_EQ(region->vaddr, 0ULL);
}


TEST(EFIMemory, RegionRefused)
{
	start();
	allocated_region* newest = regions_first();

	gFirmware.failAllocations = true;
	void* address = NULL;
	EXPECT_EQ(platform_allocate_region(&address, 4096, 3, false),
		STATUS_NO_MEMORY);
	EXPECT_TRUE(address == NULL);

	gFirmware.failAllocations = false;
	gFirmware.eventsLength = 0;
	EXPECT_EQ(platform_allocate_region(&address, 0, 3, false),
		STATUS_NO_MEMORY);
	EXPECT_EQ(gFirmware.eventsLength, 0UL);

	EXPECT_TRUE(regions_first() == newest);
}


TEST(EFIMemory, RegionsEndAt512GB)
{
	start();
	// ending exactly at the limit is fine
	void* address = (void*)(addr_t)(k512GB - 8192);
	EXPECT_EQ(platform_allocate_region(&address, 8192, 3, true), STATUS_OK);
	EXPECT_EQ(platform_free_region(address, 8192), STATUS_OK);

	EXPECT_PANIC(allocate_at(k512GB - 4096, 4097), kTooMuchMemory);
	EXPECT_PANIC(allocate_at(k512GB + 0x100000, 4096), kTooMuchMemory);
}


TEST(EFIMemory, FreeRegion)
{
	start();
	void* address = NULL;
	ASSERT_EQ(platform_allocate_region(&address, 5000, 3, false), STATUS_OK);

	// the size must be the allocated one, even with the same page count
	EXPECT_PANIC(platform_free_region(address, 4097), kUnknownRegion);
	EXPECT_PANIC(platform_free_region((char*)address + 4096, 5000 - 4096),
		kUnknownRegion);

	EXPECT_EQ(platform_free_region(address, 5000), STATUS_OK);
	EXPECT_GE(firmware_event_index("FreePages 2"), 0);
	EXPECT_TRUE(firmware_find_allocation((addr_t)address) == NULL);
	EXPECT_TRUE(regions_find_exact((addr_t)address, 5000) == NULL);
	EXPECT_PANIC(platform_free_region(address, 5000), kUnknownRegion);
}


TEST(EFIMemory, FreeRefusedByTheFirmwareIsAnAssertion)
{
	start();
	void* address = NULL;
	ASSERT_EQ(platform_allocate_region(&address, 4096, 3, false), STATUS_OK);
	// the pages go back behind the loader's back; the region stays
	ASSERT_EQ(kBootServices->FreePages((addr_t)address, 1), EFI_SUCCESS);

	EXPECT_PANIC(platform_free_region(address, 4096),
		"ASSERT FAILED (src/system/boot/platform/efi/mmu:");
	EXPECT_PANIC(platform_free_region(address, 4096),
		"): status == EFI_SUCCESS");

	// the host may hand the pages out again: the stale region must go
	regions_remove(regions_find_exact((addr_t)address, 4096));
}


TEST(EFIMemory, AllocatePage)
{
	start();
	addr_t page = mmu_allocate_page();
	SimulatedAllocation* allocation = firmware_find_allocation(page);
	ASSERT_TRUE(allocation != NULL);
	EXPECT_EQ(allocation->pages, 1UL);
	EXPECT_EQ(allocation->type, AllocateAnyPages);
	EXPECT_EQ(allocation->memoryType, EfiLoaderData);
	// page tables are no regions
	EXPECT_EQ(to_kernel((void*)page), 0ULL);

	gFirmware.failAllocations = true;
	EXPECT_PANIC(mmu_allocate_page(),
		"Unabled to allocate memory: -9223372036854775799");
}


// Device registers become ranges of whole pages, which turn into regions
// when the next address is converted.
TEST(EFIMemory, MapPhysicalMemory)
{
	start();
	ASSERT_EQ(gKernelArgs.num_physical_allocated_ranges, 0U);

	EXPECT_EQ(mmu_map_physical_memory(0xfee00123, 0x20, 0), 0xfee00123ULL);
	EXPECT_EQ(mmu_map_physical_memory(0xfed00ff0, 0x20, 0), 0xfed00ff0ULL);
	ASSERT_EQ(gKernelArgs.num_physical_allocated_ranges, 2U);
	EXPECT_EQ(gKernelArgs.physical_allocated_range[0].start, 0xfee00000ULL);
	EXPECT_EQ(gKernelArgs.physical_allocated_range[0].size, 0x1000ULL);
	EXPECT_EQ(gKernelArgs.physical_allocated_range[1].start, 0xfed00000ULL);
	EXPECT_EQ(gKernelArgs.physical_allocated_range[1].size, 0x2000ULL);

	uint64 counter = get_current_virtual_address();
	EXPECT_NE(to_kernel((void*)0xfee00123), 0ULL);
	EXPECT_EQ(gKernelArgs.num_physical_allocated_ranges, 0U);
	EXPECT_TRUE(regions_find_exact(0xfed00000, 0x2000) != NULL);
	EXPECT_EQ(to_kernel((void*)0xfed00ff0), counter + 0x1000 + 0xff0);

	// a full list refuses: the result is STATUS_NO_MEMORY as an address
	for (uint32 i = 0; i < MAX_PHYSICAL_ALLOCATED_RANGE; i++)
		mmu_map_physical_memory(0x100000000ULL + i * 0x10000, 0x1000, 0);
	EXPECT_EQ(mmu_map_physical_memory(0x200000000ULL, 0x1000, 0),
		0xffffffff80000000ULL);
	to_kernel((void*)0xfee00123);
	EXPECT_EQ(gKernelArgs.num_physical_allocated_ranges, 0U);
}


// The conversion holds device ranges to the same limit as regions.
TEST(EFIMemory, DeviceRangesEndAt512GB)
{
	start();
	EXPECT_PANIC(
		mmu_map_physical_memory(k512GB - 0x1000, 0x2000, 0);
		to_kernel((void*)0x1000),
		kTooMuchMemory);
}
