// The machine-state checks. Page tables are read through the kernel's
// window onto physical memory, as the kernel itself reads them.

#include "machine_state.h"

#include <boot/preloaded_image.h>
#include <efi/arch/x86_64/kernel_start.h>
#include <efi/arch/x86_64/page_tables.h>
#include <efi/syslog_buffer.h>
#include <generic/allocated_regions.h>

namespace {

// Paging (bit 31), write protection (16), native FPU errors (5) and protected mode (0); the other
// bits must be clear, apart from ET.
const uint64 kExpectedCR0 = 0x80010021;
// CR0.ET reads as 1 on every processor with long mode, whatever was written
const uint64 kCR0ExtensionType = 1 << 4;
// the processor marks a descriptor accessed when it loads the segment
const uint64 kDescriptorAccessed = 1ULL << 40;
const uint64 kCR4PhysicalAddressExtension = 1 << 5;
const uint64 kEFERLongModeEnable = 1 << 8;
const uint64 kEFERLongModeActive = 1 << 10;
const uint32 kEFER = 0xc0000080;
// Bit 1 of RFLAGS is fixed at 1, so this value means that every other flag is clear, interrupts
// included.
const uint64 kExpectedFlags = 0x2;
const uint64 kKernelWindowStart = 0xffffffff82000000ULL;
// what the processor itself sets in entries: accessed and dirty
const uint64 kProcessorBits = 0x60;
const uint64 kBootDescriptors[6] = { 0, 0x00af98000000ffffULL,
	0x008f92000000ffffULL, 0, 0x008ff2000000ffffULL, 0x00aff8000000ffffULL };
// Ends the walk over the module list even if its links form a loop.
const int32 kMaxImages = 64;


template<typename Type>
const Type*
physical(uint64 address)
{
	return (const Type*)(addr_t)(KERNEL_PHYSICAL_WINDOW + address);
}


uint64
read_cr(int number)
{
	uint64 value = 0;
	switch (number) {
		case 0: __asm__ volatile("movq %%cr0, %0" : "=r"(value)); break;
		case 3: __asm__ volatile("movq %%cr3, %0" : "=r"(value)); break;
		case 4: __asm__ volatile("movq %%cr4, %0" : "=r"(value)); break;
	}
	return value;
}


// RDMSR returns the value in two halves, EDX above EAX, and works only at privilege level 0.
uint64
read_msr(uint32 msr)
{
	uint32 low, high;
	__asm__ volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(msr));
	return ((uint64)high << 32) | low;
}


// The mask drops the flag bits, so this takes CR3 as well as a table entry.
const uint64*
table_of(uint64 entry)
{
	return physical<uint64>(entry & PAGE_ADDRESS_MASK);
}


// The 4 KiB page entry of a kernel-area address, or 0.
uint64
kernel_page(uint64 cr3, uint64 address)
{
	// Nine address bits select the entry at each level. For 0xffffffff82000000 the indexes are
	// 511, 510, 16 and 0.
	uint64 entry = table_of(cr3)[(address >> 39) & 511];
	// An entry is tested before it is followed: the pass with shift 30 goes through the PML4
	// entry, the pass with shift 21 through the entry found by the first.
	for (int shift = 30; shift >= 21; shift -= 9) {
		if ((entry & PAGE_PRESENT) == 0 || (entry & PAGE_LARGE) != 0)
			return 0;
		entry = table_of(entry)[(address >> shift) & 511];
	}
	if ((entry & PAGE_PRESENT) == 0)
		return 0;
	// The last entry is returned as it stands, present or not, so callers compare its flags or
	// test it against 0.
	return table_of(entry)[(address >> 12) & 511];
}


bool
range_mapped(machine_state* state, uint64 start, uint64 size)
{
	// An empty range counts as a failure, so a region the record leaves at zero does not pass.
	if (start < KERNEL_AREA_BASE || size == 0)
		return false;
	// Rounding the start down includes a partly used first page: 0x1000 bytes from an address
	// ending in 0x1800 touch two pages.
	for (uint64 page = start & ~(kPageSize - 1); page < start + size;
			page += kPageSize) {
		uint64 entry = kernel_page(state->cr3, page);
		// The low 12 bits must match exactly once accessed and dirty are masked out; a page with
		// an additional flag there fails.
		if ((entry & ~kProcessorBits & 0xfff) != PAGE_KERNEL_PAGE_FLAGS)
			return false;
		// Adds up over all ranges, so the caller must pass a zeroed state; a page in two ranges
		// counts twice.
		state->kernelPagesChecked++;
	}
	return true;
}


bool
image_mapped(machine_state* state, const preloaded_image* image)
{
	// The class is tested before the cast, because the regions are read through the 64-bit layout.
	if (image == NULL || image->elf_class != ELFCLASS64)
		return false;
	const preloaded_elf64_image* elf = (const preloaded_elf64_image*)image;
	return range_mapped(state, elf->text_region.start, elf->text_region.size)
		&& range_mapped(state, elf->data_region.start, elf->data_region.size);
}


bool
check_kernel_area(const kernel_args* args, machine_state* state)
{
	// From here on results are joined with &=, which still evaluates the right side after a
	// failure, so the later ranges are walked and counted too.
	bool mapped = image_mapped(state, args->kernel_image);
	const preloaded_image* module = args->preloaded_images;
	for (int32 i = 0; module != NULL && i < kMaxImages; i++) {
		mapped &= image_mapped(state, module);
		module = module->next;
	}
	for (uint32 i = 0; i < args->num_kernel_args_ranges
			&& i < MAX_KERNEL_ARGS_RANGE; i++) {
		mapped &= range_mapped(state, args->kernel_args_range[i].start,
			args->kernel_args_range[i].size);
	}
	for (uint32 i = 0; i < args->cpu_count && i < SMP_MAX_CPUS; i++) {
		mapped &= range_mapped(state, args->cpu_kernel_stacks[i].start,
			args->cpu_kernel_stacks[i].size);
	}
	// debug_log_size covers the ring's data alone; the header in front of it has to be mapped as
	// well.
	mapped &= range_mapped(state, args->debug_log.Get(),
		args->debug_log_size + SYSLOG_RING_HEADER_SIZE);
	// The root table must be mapped at its virtual address, and that page must lead back to the
	// physical address given for it.
	mapped &= range_mapped(state, args->page_root_virtual, kPageSize)
		&& (kernel_page(state->cr3, args->page_root_virtual)
			& PAGE_ADDRESS_MASK) == args->page_root_physical;

	const addr_range& used = args->virtual_allocated_range[0];
	// A single range must start at the area's base, and the virtual end is its end rounded up to a
	// 2 MiB boundary: a size of 0x2345000 gives base + 0x2400000.
	mapped &= args->num_virtual_allocated_ranges == 1
		&& used.start == KERNEL_AREA_BASE
		&& args->kernel_virtual_end
			== ROUNDUP(used.start + used.size, LARGE_PAGE_SIZE);
	return mapped;
}


// Between the end of the kernel image and the window where regions get
// their addresses, nothing is mapped.
bool
check_unmapped_gap(const kernel_args* args, machine_state* state)
{
	const preloaded_elf64_image* kernel
		= (const preloaded_elf64_image*)args->kernel_image.Pointer();
	if (kernel == NULL)
		return false;
	uint64 end = ROUNDUP(kernel->data_region.start + kernel->data_region.size,
		kPageSize);
	for (uint64 page = end; page < kKernelWindowStart; page += kPageSize) {
		// The whole entry is compared with 0, so leftover bits in an entry that is not present
		// fail as well.
		if (kernel_page(state->cr3, page) != 0)
			return false;
	}
	// If the image reached the window the loop would run no pass at all; this comparison makes
	// that case fail.
	return end < kKernelWindowStart;
}


bool
check_physical_map(const kernel_args* args, machine_state* state)
{
	const uint64* pml4 = table_of(state->cr3);
	// Equal entries lead to the same lower tables, so walking the identity map once also covers
	// the window.
	if (pml4[PML4_IDENTITY_INDEX] != pml4[PML4_WINDOW_INDEX]
		|| (pml4[PML4_IDENTITY_INDEX] & ~kProcessorBits & 0xfff)
			!= PAGE_TABLE_FLAGS) {
		return false;
	}
	const uint64* pdpt = table_of(pml4[PML4_IDENTITY_INDEX]);
	uint64 gigabytes = 0;
	// Counting stops at the first absent gigabyte, so memory mapped after a hole does not raise
	// the limit.
	while (gigabytes < PAGE_TABLE_ENTRIES
		&& (pdpt[gigabytes] & PAGE_PRESENT) != 0) {
		const uint64* directory = table_of(pdpt[gigabytes]);
		for (uint64 j = 0; j < PAGE_TABLE_ENTRIES; j++) {
			// Each entry must map its own address: gigabyte 1 with j = 3 has to give 0x40000000 +
			// 0x600000 = 0x40600000 plus the flags.
			if ((directory[j] & ~kProcessorBits)
					!= ((gigabytes * GIGABYTE + j * LARGE_PAGE_SIZE)
						| PAGE_LARGE_PAGE_FLAGS)) {
				// mappedLimit keeps its earlier value, 0 in a zeroed state, which makes the
				// arguments check fail too.
				return false;
			}
		}
		gigabytes++;
	}
	state->mappedLimit = gigabytes * GIGABYTE;

	bool covered = state->mappedLimit >= 4 * GIGABYTE;
	for (uint32 i = 0; i < args->num_physical_memory_ranges
			&& i < MAX_PHYSICAL_MEMORY_RANGE; i++) {
		const addr_range& range = args->physical_memory_range[i];
		// Memory ranges must end within the mapped limit, even where they lie above 4 GiB.
		covered &= range.start + range.size <= state->mappedLimit;
	}
	return covered;
}


bool
ring_contains(const syslog_ring_buffer* ring, const char* text)
{
	int32 length = 0;
	while (text[length] != '\0')
		length++;
	// start counts from the oldest byte, and the modulo carries the index past the end of the
	// buffer: with size 8, first 6, start 1 and i 2 it is 9 % 8 = 1. A text longer than the log
	// gives no pass.
	for (int32 start = 0; start + length <= ring->header.in; start++) {
		int32 i = 0;
		while (i < length
			&& ring->data[(ring->header.first + start + i) % ring->header.size] == text[i])
			i++;
		if (i == length)
			return true;
	}
	return false;
}


// The ring buffer starts with the log of the boot and goes on with the
// hand-off's own lines, up to the jump.
bool
check_log(const kernel_args* args, machine_state* state)
{
	const syslog_ring_buffer* ring
		= (const syslog_ring_buffer*)args->debug_log.Pointer();
	// These bounds must hold before ring_contains() indexes the data. A size of 0 fails here too,
	// since first cannot be both at least 0 and below 0, so the modulo has a nonzero divisor.
	if (ring == NULL || ring->header.size != (int32)args->debug_log_size
		|| ring->header.in < 0 || ring->header.in > ring->header.size || ring->header.first < 0
		|| ring->header.first >= ring->header.size) {
		return false;
	}
	state->logBytes = ring->header.in;
	return ring_contains(ring, "kernel:\n  text: ")
		&& ring_contains(ring, "Calling ExitBootServices. So long, EFI!\n")
		&& ring_contains(ring, "arch_enter_kernel(final_pml4: ");
}

}	// namespace


void
check_machine_state(const kernel_args* args,
	const probe_entry_registers& entry, machine_state* state)
{
	state->entry = entry;
	state->cr0 = read_cr(0);
	state->cr3 = read_cr(3);
	state->cr4 = read_cr(4);
	state->efer = read_msr(kEFER);
	gdt_register gdtr;
	__asm__ volatile("sgdt %0" : "=m"(gdtr));
	state->gdtLimit = gdtr.limit;
	state->gdtBase = gdtr.base;
	for (int i = 0; i < 6; i++)
		state->gdt[i] = ((const uint64*)(addr_t)gdtr.base)[i];

	// CR0 is compared as a whole, while in CR4 and EFER only the bits long mode depends on are
	// tested and others may vary.
	state->controlRegisters = (state->cr0 & ~kCR0ExtensionType) == kExpectedCR0
		&& (state->cr4 & kCR4PhysicalAddressExtension) != 0
		&& (state->efer & (kEFERLongModeEnable | kEFERLongModeActive))
			== (kEFERLongModeEnable | kEFERLongModeActive)
		&& (state->cr3 & PAGE_ADDRESS_MASK) == args->page_root_physical;
	// The base must be a window address whose physical counterpart lies below 4 GiB.
	state->descriptorTable = gdtr.limit == BOOT_GDT_LIMIT
		&& gdtr.base >= KERNEL_PHYSICAL_WINDOW
		&& gdtr.base - KERNEL_PHYSICAL_WINDOW < 0x100000000ULL;
	for (int i = 0; i < 6; i++)
		state->descriptorTable
			&= (state->gdt[i] & ~kDescriptorAccessed) == kBootDescriptors[i];
	state->selectors = entry.cs == KERNEL_CODE_SELECTOR
		&& entry.ss == KERNEL_DATA_SELECTOR && entry.ds == 0 && entry.es == 0
		&& entry.fs == 0 && entry.gs == 0;
	state->flags = entry.rflags == kExpectedFlags;
	const addr_range& stack = args->cpu_kernel_stacks[0];
	// Eight below the top is where RSP stands after a call has pushed its return address on an
	// empty stack.
	state->stack = args->cpu_count >= 1
		&& entry.rsp == stack.start + stack.size - 8 && entry.rbp == 0;

	// Must come before the arguments check, which reads the record through the window only if its
	// address is below the mappedLimit found here.
	state->physicalMap = check_physical_map(args, state);
	// the record's own address is identity-mapped: the same bytes appear in
	// the window
	state->arguments = entry.rsi == 0 && entry.rdi == (addr_t)args
		&& entry.rdi < state->mappedLimit
		&& physical<kernel_args>(entry.rdi)->kernel_args_size
			== args->kernel_args_size;
	state->kernelArea = check_kernel_area(args, state);
	state->unmappedGap = check_unmapped_gap(args, state);
	state->log = check_log(args, state);
}


// The page and log byte counts are for the report alone and do not affect the result.
bool
machine_state_passed(const machine_state& state)
{
	return state.controlRegisters && state.descriptorTable && state.selectors
		&& state.flags && state.stack && state.arguments && state.physicalMap
		&& state.kernelArea && state.unmappedGap && state.log;
}
