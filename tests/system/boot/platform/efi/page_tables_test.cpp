// The kernel's page tables, checked by walking what the builder wrote, and
// the boot descriptor table. The simulated firmware's pages are real
// memory below 2 GiB, so tables are read at their physical addresses.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/arch/x86_64/kernel_start.h>
#include <efi/arch/x86_64/page_tables.h>
#include <efi/efi_platform.h>
#include <efi/mmu.h>
#include <generic/allocated_regions.h>

#include "heap_setup.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const uint64 kGiB = 1ULL << 30;


void
start()
{
	firmware_reset();
	console_init();
	ensure_heap();
}


efi_memory_descriptor
entry(uint32 type, uint64 start, uint64 size)
{
	efi_memory_descriptor descriptor = {};
	descriptor.Type = type;
	descriptor.PhysicalStart = start;
	descriptor.NumberOfPages = size / EFI_PAGE_SIZE;
	return descriptor;
}


uint64
build(const efi_memory_descriptor* entries, int32 count)
{
	firmware_set_memory_map(entries, count, 48);
	return arch_mmu_generate_post_efi_page_tables(gFirmware.memoryMapSize,
		(efi_memory_descriptor*)gFirmware.memoryMap, 48, 1);
}


uint64*
table_of(uint64 entry)
{
	return (uint64*)(addr_t)(entry & PAGE_ADDRESS_MASK);
}


// The 4 KiB page entry of a kernel-area address, or 0.
uint64
kernel_page(const uint64* pml4, uint64 address)
{
	uint64 top = pml4[(address >> 39) & 511];
	if ((top & PAGE_PRESENT) == 0)
		return 0;
	uint64 pdpt = table_of(top)[(address >> 30) & 511];
	if ((pdpt & PAGE_PRESENT) == 0)
		return 0;
	uint64 directory = table_of(pdpt)[(address >> 21) & 511];
	if ((directory & PAGE_PRESENT) == 0)
		return 0;
	return table_of(directory)[(address >> 12) & 511];
}


// Both the identity map and the window: one directory of 2 MiB pages per
// GiB below the limit, nothing above it.
void
expect_physical_map(const uint64* pml4, uint64 limit)
{
	EXPECT_EQ(pml4[PML4_IDENTITY_INDEX], pml4[PML4_WINDOW_INDEX]);
	EXPECT_EQ(pml4[PML4_IDENTITY_INDEX] & 0xfff, PAGE_TABLE_FLAGS);
	const uint64* pdpt = table_of(pml4[PML4_IDENTITY_INDEX]);
	for (uint64 gigabyte = 0; gigabyte < 512; gigabyte++) {
		if (gigabyte >= limit / kGiB) {
			EXPECT_EQ(pdpt[gigabyte], 0ULL);
			continue;
		}
		ASSERT_EQ(pdpt[gigabyte] & 0xfff, PAGE_TABLE_FLAGS);
		const uint64* directory = table_of(pdpt[gigabyte]);
		for (uint64 j = 0; j < 512; j++) {
			uint64 expected = (gigabyte * kGiB + j * 0x200000) | 0x183;
			if (directory[j] != expected) {
				test_set_context("GiB %lu, entry %lu", (unsigned long)gigabyte,
					(unsigned long)j);
				EXPECT_EQ(directory[j], expected);
				test_clear_context();
				return;
			}
		}
	}
}


// Every page of every region with a kernel address is mapped there with
// the kernel flags, and no other page of the kernel area is.
void
expect_kernel_area(const uint64* pml4)
{
	uint64 areaEnd = get_current_virtual_address();
	uint64 regionPages = 0;
	for (allocated_region* region = regions_first(); region != NULL;
			region = region->next) {
		if (region->vaddr == 0 || region->vaddr < KERNEL_AREA_BASE)
			continue;
		for (uint64 offset = 0; offset < region->size; offset += kPageSize) {
			test_set_context("region %#lx, offset %#lx",
				(unsigned long)region->vaddr, (unsigned long)offset);
			EXPECT_EQ(kernel_page(pml4, region->vaddr + offset),
				(region->paddr + offset) | 0x103);
			regionPages++;
		}
	}
	test_clear_context();

	uint64 mapped = 0;
	for (uint64 address = KERNEL_AREA_BASE; address < areaEnd;
			address += kPageSize) {
		if (kernel_page(pml4, address) != 0)
			mapped++;
	}
	EXPECT_EQ(mapped, regionPages);
	EXPECT_EQ(kernel_page(pml4, ROUNDUP(areaEnd, 0x200000ULL)), 0ULL);
}

}	// namespace


TEST(EFIPageTables, SmallMachineGetsFourGiB)
{
	start();
	void* converted = NULL;
	ASSERT_EQ(platform_allocate_region(&converted, 3 * kPageSize + 10, 0,
		false), STATUS_OK);
	uint64 kernelAddress;
	ASSERT_EQ(platform_bootloader_address_to_kernel_address(converted,
		&kernelAddress), STATUS_OK);
	void* unconverted = NULL;
	ASSERT_EQ(platform_allocate_region(&unconverted, kPageSize, 0, false),
		STATUS_OK);

	const efi_memory_descriptor kMap[] = {
		entry(EfiConventionalMemory, 0, 0xa0000),
		entry(EfiConventionalMemory, 0x100000, 0x1ff00000),
		// device memory near 4 GiB and far above does not count
		entry(EfiMemoryMappedIO, 0xfee00000, 0x1000),
		entry(EfiMemoryMappedIO, 0x10000000000ULL, 0x1000),
	};
	uint64 root = build(kMap, TEST_CASE_COUNT(kMap));
	const uint64* pml4 = (const uint64*)(addr_t)root;

	EXPECT_LT(root + kPageSize - 1, 0x100000000ULL);
	EXPECT_EQ(gKernelArgs.page_root_physical, (uint32)root);
	uint64 rootVirtual;
	ASSERT_EQ(platform_bootloader_address_to_kernel_address((void*)pml4,
		&rootVirtual), STATUS_OK);
	EXPECT_EQ(gKernelArgs.page_root_virtual, rootVirtual);
	EXPECT_EQ(kernel_page(pml4, rootVirtual), root | 0x103);

	for (int i = 1; i < 510; i++)
		EXPECT_EQ(pml4[i], 0ULL);
	EXPECT_EQ(pml4[PML4_KERNEL_INDEX] & 0xfff, PAGE_TABLE_FLAGS);
	const uint64* kernelPdpt = table_of(pml4[PML4_KERNEL_INDEX]);
	for (int i = 0; i < 512; i++) {
		if (i != PDPT_KERNEL_INDEX)
			EXPECT_EQ(kernelPdpt[i], 0ULL);
	}
	expect_physical_map(pml4, 4 * kGiB);
	expect_kernel_area(pml4);

	EXPECT_EQ(kernel_page(pml4, kernelAddress + 2 * kPageSize),
		((addr_t)converted + 2 * kPageSize) | 0x103);
	// pages of the area that belong to no region stay unmapped
	EXPECT_EQ(kernel_page(pml4, KERNEL_AREA_BASE + 0x1000000), 0ULL);

	uint64 counter = get_current_virtual_address();
	EXPECT_EQ(gKernelArgs.num_virtual_allocated_ranges, 1U);
	EXPECT_EQ(gKernelArgs.virtual_allocated_range[0].start, KERNEL_AREA_BASE);
	EXPECT_EQ(gKernelArgs.virtual_allocated_range[0].size,
		counter - KERNEL_AREA_BASE);
	EXPECT_EQ(gKernelArgs.kernel_virtual_end, ROUNDUP(counter, 0x200000ULL));
}


// The limit is the highest end of memory the kernel may use, in whole GiB;
// entries that fail their checks do not move it.
TEST(EFIPageTables, MappedLimit)
{
	struct Case {
		const char* name;
		efi_memory_descriptor last;
		uint64 limit;
	};
	const Case kCases[] = {
		{ "6 GiB of RAM", entry(EfiConventionalMemory, 4 * kGiB,
			2 * kGiB + 0x1000), 7 * kGiB },
		{ "runtime data at 9 GiB", entry(EfiRuntimeServicesData, 9 * kGiB,
			0x1000), 10 * kGiB },
		{ "persistent memory", entry(EfiPersistentMemory, 16 * kGiB, kGiB),
			17 * kGiB },
		{ "reserved far up", entry(EfiReservedMemoryType, 100 * kGiB,
			0x1000), 4 * kGiB },
		{ "misaligned far up", { EfiConventionalMemory, 300 * kGiB + 1, 0,
			16, 0 }, 4 * kGiB },
		{ "wrapping", { EfiConventionalMemory, 0xfffffffffff00000ULL, 0,
			0x1000, 0 }, 4 * kGiB },
		{ "exactly 512 GiB", entry(EfiConventionalMemory, 511 * kGiB, kGiB),
			512 * kGiB },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		start();
		test_set_context("%s", kCases[i].name);
		const efi_memory_descriptor kMap[] = {
			entry(EfiConventionalMemory, 0x100000, 0x1000000),
			kCases[i].last,
		};
		const uint64* pml4 = (const uint64*)(addr_t)build(kMap, 2);
		expect_physical_map(pml4, kCases[i].limit);
	}
	test_clear_context();
}


TEST(EFIPageTables, Refusals)
{
	start();
	const efi_memory_descriptor kTooLarge[] = {
		entry(EfiConventionalMemory, 512 * kGiB, 0x1000),
	};
	EXPECT_PANIC(build(kTooLarge, 1),
		"Can't currently support more than 512GB of RAM!");

	// the kernel area has one page directory
	const efi_memory_descriptor kMap[] = {
		entry(EfiConventionalMemory, 0x100000, 0x1000000),
	};
	EXPECT_PANIC((get_next_virtual_address(kGiB), build(kMap, 1)),
		"The kernel area is larger than 1 GiB!");

	gFirmware.failAllocations = true;
	EXPECT_PANIC(build(kMap, 1), "Failed to allocate PML4.");
}


TEST(EFIDescriptorTable, Contents)
{
	start();
	arch_mmu_init();
	const uint64 kExpected[] = { 0, 0x00af98000000ffffULL,
		0x008f92000000ffffULL, 0, 0x008ff2000000ffffULL,
		0x00aff8000000ffffULL };
	ASSERT_TRUE(gBootGDT != NULL);
	EXPECT_MEMEQ(gBootGDT, kExpected, sizeof(kExpected));
	EXPECT_EQ(gLongGDTR->limit, 0x2f);
	EXPECT_EQ(gLongGDTR->base, 0xffffff0000000000ULL + (addr_t)gBootGDT);

	// what 32-bit code loads lies below 4 GiB, the register image too
	EXPECT_LT((addr_t)gBootGDT + 0x30, 0x100000000ULL);
	EXPECT_LT((addr_t)gLongGDTR + sizeof(gdt_register), 0x100000000ULL);
	EXPECT_EQ((uint32)gLongGDTR->base, (uint32)(addr_t)gBootGDT);
	SimulatedAllocation* page = firmware_find_allocation((addr_t)gBootGDT);
	ASSERT_TRUE(page != NULL);
	EXPECT_EQ(page->type, AllocateMaxAddress);
	EXPECT_EQ(page->memoryType, EfiLoaderData);
}
