// After ExitBootServices: the final memory map becomes the kernel's
// physical memory lists, the runtime services get their address map, and
// CR0 is loaded.

#include <string.h>

#include <boot/kernel_args.h>
#include <efi/efi_platform.h>
#include <efi/mmu.h>

#include "simulated_cpu.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const uint64 kMiB = 0x100000;
const uint64 k512GiB = 512ULL << 30;


efi_memory_descriptor
entry(uint32 type, uint64 start, uint64 size, uint64 virtualStart = 0)
{
	efi_memory_descriptor descriptor = {};
	descriptor.Type = type;
	descriptor.PhysicalStart = start;
	descriptor.VirtualStart = virtualStart;
	descriptor.NumberOfPages = size / EFI_PAGE_SIZE;
	return descriptor;
}


void
expect_ranges(const addr_range* ranges, uint32 count,
	const addr_range* expected, uint32 expectedCount)
{
	ASSERT_EQ(count, expectedCount);
	for (uint32 i = 0; i < count; i++) {
		test_set_context("range %u", i);
		EXPECT_EQ(ranges[i].start, expected[i].start);
		EXPECT_EQ(ranges[i].size, expected[i].size);
	}
	test_clear_context();
}

}	// namespace


TEST(EFIPostSetup, MemoryListsFromTheFinalMap)
{
	firmware_reset();
	cpu_reset();
	memset(&gKernelArgs, 0, sizeof(gKernelArgs));
	// what the page-table builder left, out of order
	gKernelArgs.num_virtual_allocated_ranges = 1;
	gKernelArgs.virtual_allocated_range[0] = { 0xffffffff80000000ULL, kMiB };

	const efi_memory_descriptor kMap[] = {
		// below 1 MiB: ignored
		entry(EfiConventionalMemory, 0, 0xa0000),
		entry(EfiBootServicesData, 0x8100000, 0xf00000),
		entry(EfiLoaderData, 0x8000000, kMiB),
		entry(EfiConventionalMemory, 0x80000, 0x100000),
		entry(EfiConventionalMemory, kMiB, 0x7f00000),
		// runtime code: placed at its physical address
		entry(EfiRuntimeServicesCode, 0x9000000, 0x10000, 0x1234000),
		// reserved inside usable memory: cut out and counted as ignored
		entry(EfiReservedMemoryType, 0x8800000, kMiB),
		// across 512 GiB: only the part below stays
		entry(EfiConventionalMemory, k512GiB - 0x10000, 0x20000),
		// an entry that fails its checks counts for nothing
		{ EfiConventionalMemory, 0x20000001, 0x55, 16, 0 },
		entry(EfiACPIReclaimMemory, 0xa000000, 0x10000, 0x777000),
	};
	firmware_set_memory_map(kMap, TEST_CASE_COUNT(kMap), 48);
	arch_mmu_post_efi_setup(gFirmware.memoryMapSize,
		(efi_memory_descriptor*)gFirmware.memoryMap, 48, 1);

	const addr_range kPhysical[] = {
		{ kMiB, 0x8800000 - kMiB },
		{ 0x8900000, 0x9000000 - 0x8900000 },
		{ k512GiB - 0x10000, 0x10000 },
	};
	expect_ranges(gKernelArgs.physical_memory_range,
		gKernelArgs.num_physical_memory_ranges, kPhysical,
		TEST_CASE_COUNT(kPhysical));
	const addr_range kAllocated[] = { { 0x8000000, kMiB } };
	expect_ranges(gKernelArgs.physical_allocated_range,
		gKernelArgs.num_physical_allocated_ranges, kAllocated, 1);
	EXPECT_EQ(gKernelArgs.ignored_physical_memory,
		0xa0000ULL + 0x80000 + 0x10000 + kMiB);

	// the firmware got the map, runtime entries identity-placed, the rest
	// as it was
	ASSERT_EQ(gFirmware.virtualMapCalls, 1);
	EXPECT_EQ(gFirmware.virtualMapSize, gFirmware.memoryMapSize);
	EXPECT_EQ(gFirmware.virtualMapDescriptorSize, 48UL);
	const efi_memory_descriptor* runtime
		= (const efi_memory_descriptor*)(gFirmware.virtualMap + 5 * 48);
	EXPECT_EQ(runtime->VirtualStart, 0x9000000ULL);
	const efi_memory_descriptor* acpi
		= (const efi_memory_descriptor*)(gFirmware.virtualMap + 9 * 48);
	EXPECT_EQ(acpi->VirtualStart, 0x777000ULL);

	EXPECT_EQ(gCPU.cr0Loads, 1);
	EXPECT_EQ(gCPU.cr0, 0x80010021ULL);
}
