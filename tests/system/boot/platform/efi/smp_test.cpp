// The other processors on the simulated firmware: synthetic MADTs, the
// argument block of the start-up code, the preparation before the hand-off
// against a local APIC that is a page of memory, the start that no
// processor answers, and the safe-mode items.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/menu.h>
#include <boot/platform.h>
#include <boot/safe_mode_options.h>
#include <efi/arch/x86_64/kernel_start.h>
#include <efi/arch/x86_64/smp_start.h>
#include <efi/efi_platform.h>
#include <efi/smp.h>
#include <efi/timer.h>
#include <generic/debug_log.h>

#include "heap_setup.h"
#include "settings_records.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const uint32 kApicAddress = 0xfee00000;
const uint32 kIOApicAddress = 0xfec00000;
const uint32 kSecondIOApicAddress = 0xfec01000;

// local APIC registers the tests look at
const uint32 kCommandLow = 0x300;
// Byte offsets; the tests divide them by 4 to index the page as an array of uint32.
const uint32 kCommandHigh = 0x310;
const uint32 kTimerVector = 0x320;
const uint32 kTimerCurrentCount = 0x390;
const uint32 kTimerDivide = 0x3e0;


// MADT entries as the cases describe them
enum entry_kind {
	// Has to stay the first value: unused slots of a case's entry array are zero-filled and so
	// read as END, which lets the loops hand whole arrays to Madt::Add().
	END,
	CPU,			// an enabled processor local APIC
	CPU_DISABLED,
	CPU_SHORT,		// a processor entry of 4 bytes
	IO_APIC,
	X2APIC,			// a processor local x2APIC (type 9)
	ZERO_LENGTH,	// an entry whose length byte is 0
	PAST_END,		// a processor entry claiming more than the table holds
};

struct madt_entry {
	entry_kind kind;
	uint32 value;	// APIC id or I/O APIC address
};

// A table built in place: 36 bytes of ACPI header, the local APIC address, 4 bytes of flags, then
// the entries. The length at offset 4 follows each Add(), while the checksum stays 0. Add() does
// not check for room; the largest table here takes 44 + 70 * 8 = 604 of the 2048 bytes.
struct Madt {
	uint8 bytes[2048];
	uint32 length;

	Madt(uint32 apicAddress)
		:
		length(44)
	{
		memset(bytes, 0, sizeof(bytes));
		memcpy(bytes, "APIC", 4);
		memcpy(bytes + 4, &length, 4);
		memcpy(bytes + 36, &apicAddress, 4);
	}

	// The size is what the entry really occupies, independent of the length byte inside it. The
	// malformed kinds rely on the two being different.
	void Add(const uint8* entry, uint8 size)
	{
		memcpy(bytes + length, entry, size);
		length += size;
		memcpy(bytes + 4, &length, 4);
	}

	void Add(const madt_entry& entry)
	{
		uint8 id = (uint8)entry.value;
		switch (entry.kind) {
			case CPU:
			case CPU_DISABLED:
			{
				// Bit 0 of the flags marks the processor as enabled. The id is used both as the
				// ACPI processor id and as the APIC id.
				uint8 flags = entry.kind == CPU ? 1 : 0;
				const uint8 cpu[8] = { 0, 8, id, id, flags, 0, 0, 0 };
				Add(cpu, sizeof(cpu));
				break;
			}
			case CPU_SHORT:
			{
				// Ends right before the flags, so a parser that looks for the enabled bit would
				// read the following entry's bytes.
				const uint8 cpu[4] = { 0, 4, id, id };
				Add(cpu, sizeof(cpu));
				break;
			}
			case IO_APIC:
			{
				uint8 ioApic[12] = { 1, 12, id, 0 };
				memcpy(ioApic + 4, &entry.value, 4);
				Add(ioApic, sizeof(ioApic));
				break;
			}
			case X2APIC:
			{
				// The 32-bit id is at offset 4 and the flags, with the enabled bit set, at offset
				// 8, unlike in a type 0 entry.
				uint8 x2Apic[16] = { 9, 16, 0, 0 };
				memcpy(x2Apic + 4, &entry.value, 4);
				x2Apic[8] = 1;
				Add(x2Apic, sizeof(x2Apic));
				break;
			}
			case ZERO_LENGTH:
			{
				// Takes up 8 bytes like a normal entry, so what follows is still well formed. A
				// walk that advanced by the length byte would stay here forever.
				const uint8 zero[8] = { 0, 0, id, id, 1, 0, 0, 0 };
				Add(zero, sizeof(zero));
				break;
			}
			case PAST_END:
			{
				// Eight bytes are stored but 40 claimed. After two processors it starts at 44 + 16
				// = 60 and would end at 100, while the table ends at 68.
				const uint8 cpu[8] = { 0, 40, id, id, 1, 0, 0, 0 };
				Add(cpu, sizeof(cpu));
				break;
			}
			case END:
				break;
		}
	}
};


// A firmware with a console (for panics) and the loader heap.
void
start_firmware()
{
	// The reset installs new tables, so it has to precede the console and heap set-up, which would
	// otherwise start on those of the test before.
	firmware_reset();
	console_init();
	ensure_heap();
}


void
reset_processors()
{
	// Puts the processor fields of the kernel arguments in a known state, since they are global
	// and outlive a case. The ids are filled with 0xee rather than 0 because 0 is a valid APIC id:
	// a slot that was never written then can't pass for the processor with id 0.
	gKernelArgs.cpu_count = 1;
	gKernelArgs.apic_physical = 0;
	gKernelArgs.apic = NULL;
	gKernelArgs.ioapic_physical = 0;
	gKernelArgs.apic_timer_factor = 0;
	memset(gKernelArgs.cpu_apic_ids, 0xee, sizeof(gKernelArgs.cpu_apic_ids));
	memset(gKernelArgs.cpu_apic_versions, 0,
		sizeof(gKernelArgs.cpu_apic_versions));
	memset(gKernelArgs.cpu_kernel_stacks, 0,
		sizeof(gKernelArgs.cpu_kernel_stacks));
}


// The log written since position.
const char*
log_since(size_t position)
{
	// Callers take the position before the call under test, so that messages of earlier cases
	// don't satisfy a check. A position beyond the log's end gives the end, an empty text, instead
	// of a pointer outside the log.
	size_t size;
	char* log = platform_debug_get_log_buffer(&size);
	return position <= size ? log + position : log + size;
}


bool
log_has(size_t position, const char* text)
{
	return strstr(log_since(position), text) != NULL;
}

}	// namespace


TEST(SMPDiscovery, MADTsOfAllKinds)
{
	// apicIds is the expected order, not the table's: the boot processor comes first and the
	// others follow as listed. With boot id 3 and entries 1, 2, 3 that gives 3, 1, 2; a boot id of
	// 7 that the table lacks is put in front of 0 and 1 and counts as a third processor. An ioApic
	// of 0 expects none to be found.
	static const struct {
		const char* name;
		uint32 bootApicId;
		madt_entry entries[8];
		uint32 count;
		uint32 apicIds[4];
		uint32 ioApic;
		const char* logged;
	} kCases[] = {
		{ "two processors and an I/O APIC", 0,
			{ { CPU, 0 }, { CPU, 1 }, { IO_APIC, kIOApicAddress } },
			2, { 0, 1 }, kIOApicAddress, "smp: 2 processors" },
		{ "the boot processor listed last", 3,
			{ { CPU, 1 }, { CPU, 2 }, { CPU, 3 } },
			3, { 3, 1, 2 }, 0, NULL },
		{ "the boot processor not listed", 7,
			{ { CPU, 0 }, { CPU, 1 } },
			3, { 7, 0, 1 }, 0, "(APIC id 7) is not in the MADT" },
		{ "a disabled processor", 0,
			{ { CPU, 0 }, { CPU_DISABLED, 1 }, { CPU, 2 } },
			2, { 0, 2 }, 0, NULL },
		{ "an entry of length 0 ends the walk", 0,
			{ { CPU, 0 }, { CPU, 1 }, { ZERO_LENGTH, 2 }, { CPU, 3 },
				{ IO_APIC, kIOApicAddress } },
			2, { 0, 1 }, 0, "has length 0" },
		{ "an entry running past the table ends the walk", 0,
			{ { CPU, 0 }, { CPU, 1 }, { PAST_END, 2 } },
			2, { 0, 1 }, 0, "has length 40, the table 68 bytes" },
		{ "a processor entry too short is passed over", 0,
			{ { CPU, 0 }, { CPU_SHORT, 1 }, { CPU, 2 } },
			2, { 0, 2 }, 0, "is 4 bytes, too short" },
		{ "only the first I/O APIC", 0,
			{ { CPU, 0 }, { IO_APIC, kIOApicAddress },
				{ IO_APIC, kSecondIOApicAddress } },
			1, { 0 }, kIOApicAddress, NULL },
		{ "x2APIC entries are not processors here", 0,
			{ { CPU, 0 }, { X2APIC, 5 }, { CPU, 1 } },
			2, { 0, 1 }, 0, NULL },
		{ "an APIC id listed twice", 0,
			{ { CPU, 0 }, { CPU, 1 }, { CPU, 1 } },
			2, { 0, 1 }, 0, "lists APIC id 1 twice" },
	};
	// One firmware serves all the cases; what they change is put back by reset_processors() and
	// told apart in the log by position.
	start_firmware();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		reset_processors();
		Madt madt(kApicAddress);
		for (const madt_entry& entry : kCases[i].entries)
			madt.Add(entry);
		size_t position = debug_log_position();

		smp_read_madt(madt.bytes, madt.length, kCases[i].bootApicId);

		EXPECT_EQ(gKernelArgs.apic_physical, kApicAddress);
		EXPECT_EQ(gKernelArgs.ioapic_physical, kCases[i].ioApic);
		// The count comes first, because it bounds the ids compared below.
		ASSERT_EQ(gKernelArgs.cpu_count, kCases[i].count);
		for (uint32 cpu = 0; cpu < kCases[i].count; cpu++) {
			EXPECT_EQ(gKernelArgs.cpu_apic_ids[cpu], kCases[i].apicIds[cpu]);
			// reset_processors() left the versions 0, so 0x10 shows that smp_read_madt() stored
			// one for this processor.
			EXPECT_EQ(gKernelArgs.cpu_apic_versions[cpu], 0x10u);
		}
		if (kCases[i].logged != NULL)
			EXPECT_TRUE(log_has(position, kCases[i].logged));
	}
	test_set_context("%s", "");
}


// Whatever else the table holds, a MADT that cannot be used leaves one
// processor and no interrupt controller.
TEST(SMPDiscovery, UnusableMADTs)
{
	// The sizes in the messages follow from the fixed part and one processor entry, 44 + 8 = 52
	// bytes. With only 20 bytes offered the length is reported as 0, although the table's own
	// field says 52.
	static const struct {
		const char* name;
		uint32 claimedLength;	// 0: the true length
		int32 readable;			// bytes offered to the parser; -1: all
		madt_entry entries[3];
		const char* logged;
	} kCases[] = {
		{ "no enabled processor", 0, -1,
			{ { CPU_DISABLED, 0 }, { IO_APIC, kIOApicAddress } },
			"MADT lists no enabled processor" },
		{ "no entry at all", 0, -1, {}, "MADT lists no enabled processor" },
		{ "longer than what is readable", 0x10000, -1, { { CPU, 0 } },
			"MADT of 65536 bytes (52 readable) is not used" },
		{ "shorter than its fixed fields", 40, -1, { { CPU, 0 } },
			"MADT of 40 bytes (52 readable) is not used" },
		{ "not even a header readable", 0, 20, { { CPU, 0 } },
			"MADT of 0 bytes (20 readable) is not used" },
	};
	start_firmware();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		reset_processors();
		// Set beforehand, so that the 0 expected below proves that an address left from earlier is
		// cleared, not merely that none was stored.
		gKernelArgs.ioapic_physical = kIOApicAddress;
		Madt madt(kApicAddress);
		for (const madt_entry& entry : kCases[i].entries)
			madt.Add(entry);
		// Has to come after the entries: Add() writes the true length back each time.
		if (kCases[i].claimedLength != 0)
			memcpy(madt.bytes + 4, &kCases[i].claimedLength, 4);
		// The true length stands for everything readable, even when the table claims another one.
		// That is how a claim of 65536 bytes meets 52 readable ones.
		size_t readable = kCases[i].readable < 0
			? madt.length : (size_t)kCases[i].readable;
		size_t position = debug_log_position();

		smp_read_madt(madt.bytes, readable, 0);

		EXPECT_EQ(gKernelArgs.cpu_count, 1u);
		EXPECT_EQ(gKernelArgs.apic_physical, 0u);
		EXPECT_EQ(gKernelArgs.ioapic_physical, 0u);
		EXPECT_TRUE(log_has(position, kCases[i].logged));
	}
	test_set_context("%s", "");
}


// The kernel takes 64 processors; the boot processor is always among them,
// as the first, however late the table lists it.
TEST(SMPDiscovery, SeventyProcessors)
{
	// Id 0 is the first entry; id 68 lies beyond the first 64, so a parser that merely stopped at
	// the limit would lose the boot processor.
	static const uint32 kBootIds[] = { 0, 68 };
	start_firmware();
	for (uint32 bootId : kBootIds) {
		test_set_context("boot processor %u", bootId);
		reset_processors();
		Madt madt(kApicAddress);
		for (uint32 id = 0; id < 70; id++)
			madt.Add(madt_entry{ CPU, id });
		size_t position = debug_log_position();

		smp_read_madt(madt.bytes, madt.length, bootId);

		ASSERT_EQ(gKernelArgs.cpu_count, (uint32)SMP_MAX_CPUS);
		EXPECT_EQ(gKernelArgs.cpu_apic_ids[0], bootId);
		// The remaining slots hold the ids in table order with the boot processor's skipped. For
		// boot id 0 they run from 1 to 63; for boot id 68 from 0 to 62, since the boot processor
		// has taken one of the 64 places.
		uint32 expected = 0;
		for (uint32 cpu = 1; cpu < SMP_MAX_CPUS; cpu++, expected++) {
			if (expected == bootId)
				expected++;
			EXPECT_EQ(gKernelArgs.cpu_apic_ids[cpu], expected);
		}
		EXPECT_TRUE(log_has(position,
			"6 processors beyond the 64 the kernel takes are left out"));
	}
	test_set_context("%s", "");
}


TEST(SMPTrampoline, ArgumentBlockAndPatchedCode)
{
	// Two separate pages stand in for the low pages. The 4-byte fields compared below hold whole
	// addresses only if these statics and sLongGDTR lie below 4 GiB.
	alignas(4096) static uint8 sCode[4096];
	alignas(4096) static uint8 sArgs[4096];
	static gdt_register sLongGDTR;
	// Needed before prepare_trampoline_args(), which puts this pointer into the block at offset
	// 0x0c.
	gLongGDTR = &sLongGDTR;
	reset_processors();
	// Stacks grow down, so the block has to carry the end of the range: 0xffffffff82010000 +
	// 0x5000 = 0xffffffff82015000, expected at offset 0x28. Index 2 matches the last argument of
	// the call below.
	gKernelArgs.cpu_kernel_stacks[2] = addr_range{ 0xffffffff82010000, 0x5000 };
	// A nonzero fill, so that the fields expected to be 0 must really have been written.
	memset(sArgs, 0xcc, sizeof(sArgs));

	addr_t code = (addr_t)sCode;
	addr_t args = (addr_t)sArgs;
	copy_trampoline_code(code);
	prepare_trampoline_args(code, args, 0x123000, 0xffffffff80001234,
		0x7654000, 2);

	size_t codeSize = smp_trampoline_end - smp_trampoline;
	ASSERT_GT(codeSize, 8u);
	ASSERT_LE(codeSize, sizeof(sCode));
	// cli, then the 32-bit immediate load into EBX whose operand is patched
	static const uint8 kStart[3] = { 0xfa, 0x66, 0xbb };
	EXPECT_MEMEQ(sCode, kStart, sizeof(kStart));
	// The operand takes bytes 3 to 6 behind the opcode bytes. From byte 7 on the copy must equal
	// the original code.
	uint32 patched;
	memcpy(&patched, sCode + 3, 4);
	EXPECT_EQ(patched, (uint32)args);
	EXPECT_MEMEQ(sCode + 7, smp_trampoline + 7, codeSize - 7);

	// Offset 0x38 starts a GDT register image: a 2-byte limit of 0x17, which is 3 * 8 - 1, and a
	// 4-byte base that points at the three descriptors from 0x3e on: null, flat 32-bit code and
	// flat data. The field at 0x04 points at this image. Since the assembly code reads the block
	// by offset, moving a member of the structure breaks the start-up.
	static const struct {
		uint32 offset;
		uint32 size;
		uint64 value;
	} kFields[] = {
		{ 0x00, 4, code },
		{ 0x04, 4, args + 0x38 },
		{ 0x08, 4, 0x123000 },
		{ 0x0c, 4, (addr_t)&sLongGDTR },
		{ 0x10, 8, 0xffffffff80001234 },
		{ 0x18, 8, 0x7654000 },
		{ 0x20, 8, 2 },
		{ 0x28, 8, 0xffffffff82015000 },
		{ 0x30, 8, 1 },
		{ 0x38, 2, 0x17 },
		{ 0x3a, 4, args + 0x3e },
		{ 0x3e, 8, 0 },
		{ 0x46, 8, 0x00cf9a000000ffff },
		{ 0x4e, 8, 0x00cf92000000ffff },
	};
	for (const auto& field : kFields) {
		test_set_context("offset %#x", field.offset);
		// Cleared first, because a 4-byte or 2-byte field fills only the low bytes on this
		// little-endian machine.
		uint64 value = 0;
		memcpy(&value, sArgs + field.offset, field.size);
		EXPECT_EQ(value, field.value);
	}
	test_set_context("%s", "");

	EXPECT_EQ(get_sentinel(args), 1u);
	// Offset 0x30 is changed behind the loader's back, as another processor would do it;
	// get_sentinel() has to read the memory again and see it.
	memset(sArgs + 0x30, 0, 8);
	EXPECT_EQ(get_sentinel(args), 0u);
}


namespace {

// The service that allocate_pages_below() replaces. It forwards to it, and start_with_apic() uses
// it directly for the APIC's page.
EFI_ALLOCATE_PAGES sFirmwareAllocatePages;
bool sRefuseLowPages;
int32 sLowPageRequests;
// Kept for the life of the process: start_with_apic() doesn't clear it, so later tests get the
// same two pages without a new allocation.
EFI_PHYSICAL_ADDRESS sLowPages;


// The simulated firmware knows no maximum address: low pages are looked
// for among the free addresses of the process below 1 MiB, once.
EFI_STATUS EFIAPI
allocate_pages_below(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
	UINTN pages, EFI_PHYSICAL_ADDRESS* memory)
{
	if (type != AllocateMaxAddress)
		return sFirmwareAllocatePages(type, memoryType, pages, memory);

	// Counted before any refusal, so the tests can tell a request that was turned down from one
	// that was never made.
	sLowPageRequests++;
	// Accepts just the request expected from the loader: two pages, one for the code and one for
	// its arguments, ending no higher than 0xfffff, the last byte below 1 MiB. Anything else fails
	// as if memory had run out.
	if (sRefuseLowPages || *memory != 0xfffff || pages != 2
			|| memoryType != EfiLoaderData) {
		return EFI_OUT_OF_RESOURCES;
	}
	// Tries 0x90000, 0x80000 and so on down to 0x10000, and stops at the first address the process
	// has free. Address 0 is never tried.
	for (EFI_PHYSICAL_ADDRESS address = 0x90000;
			sLowPages == 0 && address >= 0x10000; address -= 0x10000) {
		EFI_PHYSICAL_ADDRESS wanted = address;
		if (sFirmwareAllocatePages(AllocateAddress, memoryType, pages,
				&wanted) == EFI_SUCCESS) {
			sLowPages = wanted;
		}
	}
	if (sLowPages == 0)
		return EFI_OUT_OF_RESOURCES;
	*memory = sLowPages;
	return EFI_SUCCESS;
}


// A firmware, the loader heap, and a local APIC that is a page of memory,
// with its timer in periodic mode, vector 0xef and dividing by 2.
volatile uint32*
start_with_apic(uint32 cpuCount, const char* safeMode)
{
	start_firmware();
	// Works only after the reset, which brings back the firmware's own service. Without it the
	// second call would save allocate_pages_below() itself, and forwarding would recurse without
	// end.
	sFirmwareAllocatePages = kBootServices->AllocatePages;
	kBootServices->AllocatePages = allocate_pages_below;
	sRefuseLowPages = false;
	sLowPageRequests = 0;
	// No time base unless a test sets one afterwards; the settings and the list of allocated
	// ranges are emptied too, so that a safe-mode record of one case doesn't reach the next.
	gTimeConversionFactor = 0;
	gKernelArgs.driver_settings = NULL;
	gKernelArgs.num_physical_allocated_ranges = 0;
	if (safeMode != NULL)
		add_record(SAFE_MODE_SETTINGS_NAME, safeMode);

	reset_processors();
	// firmware memory, not a region: the kernel learns of it only through
	// the mapping
	EFI_PHYSICAL_ADDRESS page;
	if (sFirmwareAllocatePages(AllocateAnyPages, EfiLoaderData, 1, &page)
			!= EFI_SUCCESS) {
		return NULL;
	}
	// Registers not set below read as 0. Being plain memory, the page keeps what was last written
	// and never counts or reacts by itself.
	memset((void*)(addr_t)page, 0, kPageSize);
	volatile uint32* apic = (volatile uint32*)(addr_t)page;
	// Bit 17 is periodic mode and bit 12 a pending delivery. Starting with these set and the mask
	// bit clear makes the later check of the whole register meaningful.
	apic[kTimerVector / 4] = (1 << 17) | (1 << 12) | 0xef;
	apic[kTimerDivide / 4] = 0xf0 | 0x0;
	gKernelArgs.apic_physical = (uint32)page;
	gKernelArgs.cpu_count = cpuCount;
	for (uint32 i = 0; i < cpuCount; i++) {
		// Ids 0, 2, 4: they differ from the indices beyond the first, so mixing up index and APIC
		// id shows.
		gKernelArgs.cpu_apic_ids[i] = i * 2;
		gKernelArgs.cpu_apic_versions[i] = SMP_APIC_VERSION;
	}
	return apic;
}


// Checks the stacks of the indices from first up to, not including, end. It replaces the test
// context and clears it at the end, so a caller in a loop has to set its own again.
void
expect_stacks(uint32 first, uint32 end, bool given)
{
	for (uint32 i = first; i < end; i++) {
		test_set_context("stack %u", i);
		const addr_range& stack = gKernelArgs.cpu_kernel_stacks[i];
		if (!given) {
			EXPECT_EQ(stack.start, 0u);
			EXPECT_EQ(stack.size, 0u);
			continue;
		}
		EXPECT_EQ(stack.size, (uint64)SMP_KERNEL_STACK_SIZE);
		void* loaderAddress = NULL;
		// The stored address is the kernel's; the loader can look at the memory only through its
		// own address for it.
		ASSERT_EQ(platform_kernel_address_to_bootloader_address(stack.start,
			&loaderAddress), STATUS_OK);
		static const uint8 kZero[SMP_KERNEL_STACK_SIZE] = {};
		EXPECT_MEMEQ(loaderAddress, kZero, sizeof(kZero));
		// Two processors on one stack would overwrite each other. Only neighbours are compared.
		if (i > first)
			EXPECT_NE(stack.start, gKernelArgs.cpu_kernel_stacks[i - 1].start);
	}
	test_set_context("%s", "");
}


// The kernel gets an address for the APIC's page, and the APIC's
// registers stay where the loader reaches them.
bool
apic_page_recorded()
{
	// Whether the translation succeeds is the answer; the kernel address itself is not looked at.
	uint64 kernelAddress;
	return platform_bootloader_address_to_kernel_address(
		(void*)(addr_t)gKernelArgs.apic_physical, &kernelAddress) == STATUS_OK;
}

}	// namespace


TEST(SMPPreparation, StacksTimerAndLowPages)
{
	volatile uint32* apic = start_with_apic(3, NULL);
	ASSERT_TRUE(apic != NULL);
	// a time base that runs: the timer is measured against it
	gTimeConversionFactor = 1 << 20;
	// The register is memory and stands still, so a timer started at 0xffffffff appears to have
	// run exactly 100 ticks however long the measurement takes.
	const uint32 kTicks = 100;
	apic[kTimerCurrentCount / 4] = 0xffffffff - kTicks;

	// The measurement lies within this span, so it can't have taken longer, and the ticks per
	// second must be at least 100 * 1000000 / elapsed. If the whole call took 10000 microseconds,
	// the factor is 10000 or more. No upper limit is checked.
	int64 start = system_time();
	smp_init_other_cpus();
	int64 elapsed = system_time() - start;

	EXPECT_EQ(gKernelArgs.cpu_count, 3u);
	EXPECT_EQ((addr_t)gKernelArgs.apic.Pointer(),
		(addr_t)gKernelArgs.apic_physical);
	EXPECT_TRUE(apic_page_recorded());
	// masked, one-shot, vector and delivery status cleared, divide by 1
	EXPECT_EQ(apic[kTimerVector / 4], 1u << 16);
	// Only the divisor bits change: 0xf0 becomes 0xfb, with the upper bits kept.
	EXPECT_EQ(apic[kTimerDivide / 4], 0xfbu);
	ASSERT_GT(elapsed, 0);
	EXPECT_GE((uint64)gKernelArgs.apic_timer_factor,
		(uint64)kTicks * 1000000 / elapsed);
	// One pair of low pages serves both other processors. The stacks below are for indices 1 and
	// 2; the boot processor gets none here.
	EXPECT_EQ(sLowPageRequests, 1);
	expect_stacks(1, 3, true);
	expect_stacks(0, 1, false);
}


TEST(SMPPreparation, SafeModeOptions)
{
	static const struct {
		const char* name;
		const char* safeMode;
		bool apicKept;
	} kCases[] = {
		{ "disable_smp", "disable_smp true\n", true },
		{ "disable_apic", "disable_apic true\n", false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		volatile uint32* apic = start_with_apic(4, kCases[i].safeMode);
		ASSERT_TRUE(apic != NULL);
		// Remembered now, because disable_apic sets the field to 0.
		uint32 apicPhysical = gKernelArgs.apic_physical;

		smp_init_other_cpus();

		EXPECT_EQ(gKernelArgs.cpu_count, 1u);
		// With one processor left to run, neither option may ask for low memory or stacks.
		EXPECT_EQ(sLowPageRequests, 0);
		expect_stacks(1, 4, false);
		// expect_stacks() has cleared the context.
		test_set_context("%s", kCases[i].name);
		if (kCases[i].apicKept) {
			EXPECT_EQ(gKernelArgs.apic_physical, apicPhysical);
			// The local APIC is still used by a single processor, so disable_smp doesn't keep its
			// timer from being set up.
			EXPECT_EQ(apic[kTimerVector / 4], 1u << 16);
			EXPECT_TRUE(gKernelArgs.apic.Pointer() != NULL);
		} else {
			// nothing mapped, nothing measured
			EXPECT_EQ(gKernelArgs.apic_physical, 0u);
			EXPECT_TRUE(gKernelArgs.apic.Pointer() == NULL);
			// The same value start_with_apic() wrote: the registers were not touched.
			EXPECT_EQ(apic[kTimerVector / 4], (1u << 17) | (1 << 12) | 0xef);
			EXPECT_FALSE(apic_page_recorded());
		}
	}
	test_set_context("%s", "");
}


TEST(SMPPreparation, WithoutTimeBaseOrLowPages)
{
	volatile uint32* apic = start_with_apic(2, NULL);
	ASSERT_TRUE(apic != NULL);
	sRefuseLowPages = true;
	// A value to be overwritten: without a time base the factor must become 0, not keep what was
	// there.
	gKernelArgs.apic_timer_factor = 12345;
	size_t position = debug_log_position();

	smp_init_other_cpus();

	EXPECT_EQ(gKernelArgs.apic_timer_factor, 0u);
	EXPECT_TRUE(log_has(position, "the APIC timer is not measured"));
	// The request was made and refused, and that alone brings the count down to one. No stack may
	// be left recorded for a processor that won't be started.
	EXPECT_EQ(sLowPageRequests, 1);
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_TRUE(log_has(position, "no memory below 1 MiB"));
	expect_stacks(1, 2, false);
}


namespace {

void
prepare_without_memory(void*)
{
	start_with_apic(2, NULL);
	// Set only now, since start_with_apic() needs pages for the heap and the APIC. The stack is
	// then the allocation that fails, and unlike missing low pages this is a panic.
	gFirmware.failAllocations = true;
	smp_init_other_cpus();
}

}	// namespace


TEST(SMPPreparation, NoMemoryForAStack)
{
	EXPECT_PANIC(prepare_without_memory(NULL), "Unable to allocate AP stack");
}


// No processor answers here: each is waited for, stopped again and left
// out, and the kernel is told of the boot processor alone.
TEST(SMPStart, ProcessorsThatNeverArrive)
{
	static gdt_register sLongGDTR;
	gLongGDTR = &sLongGDTR;
	volatile uint32* apic = start_with_apic(3, NULL);
	ASSERT_TRUE(apic != NULL);
	// Prepares stacks and low pages, which smp_boot_other_cpus() builds on. There is no time base
	// yet, so the APIC timer is not measured, but all three processors stay in.
	smp_init_other_cpus();
	ASSERT_EQ(gKernelArgs.cpu_count, 3u);
	ASSERT_NE(sLowPages, 0u);
	// a fast clock, so that the waits pass quickly
	gTimeConversionFactor = 0xffffffff;
	// Taken after the preparation, so that only messages of the start count.
	size_t position = debug_log_position();

	smp_boot_other_cpus(0x123000, 0xffffffff80001234, 0x7654000);

	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_EQ(gKernelArgs.cpu_apic_ids[0], 0u);
	// The slots of processors left out are cleared: the ids were 2 and 4, and each had a stack.
	for (uint32 i = 1; i < 3; i++) {
		EXPECT_EQ(gKernelArgs.cpu_apic_ids[i], 0u);
		EXPECT_EQ(gKernelArgs.cpu_kernel_stacks[i].size, 0u);
	}
	EXPECT_TRUE(log_has(position, "processor with APIC id 2 did not start"));
	EXPECT_TRUE(log_has(position, "processor with APIC id 4 did not start"));
	EXPECT_TRUE(log_has(position, "smp: 1 of 3 processors started"));
	EXPECT_FALSE(log_has(position, "was not delivered"));
	// the last one was reset again after its wait: INIT de-asserted
	EXPECT_EQ(apic[kCommandHigh / 4], 4u << 24);
	// 0x500 is INIT delivery and 0x8000 level trigger, with the assert bit 0x4000 clear. The
	// delivery status, bit 12, is clear as well, and memory keeps it so; the high half names APIC
	// id 4 as the target.
	EXPECT_EQ(apic[kCommandLow / 4] & 0xfffff, 0x8500u);

	// the code is in the low pages, pointing at the block for index 1
	const uint8* code = (const uint8*)(addr_t)sLowPages;
	// The second of the two low pages, right behind the code.
	addr_t args = sLowPages + kPageSize;
	uint32 patched;
	memcpy(&patched, code + 3, 4);
	EXPECT_EQ(patched, (uint32)args);
	EXPECT_EQ(get_sentinel(args), 1u);
	// The last command went to APIC id 4, which was prepared at index 2, yet the block says 1: the
	// place of the processor left out before it is used again, so the indices stay without gaps.
	EXPECT_EQ(((const trampoline_args*)args)->cpu, 1u);
}


TEST(SMPSafeModeMenu, ItemsFollowTheMachine)
{
	// The addresses are only tested for being 0 here, so no table or APIC page has to exist.
	static const struct {
		const char* name;
		uint32 ioApic;
		uint32 apic;
		uint32 cpuCount;
	} kCases[] = {
		{ "no MADT", 0, 0, 1 },
		{ "one processor with both APICs", kIOApicAddress, kApicAddress, 1 },
		{ "two processors, local APIC only", 0, kApicAddress, 2 },
	};
	start_firmware();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		reset_processors();
		gKernelArgs.ioapic_physical = kCases[i].ioApic;
		gKernelArgs.apic_physical = kCases[i].apic;
		gKernelArgs.cpu_count = kCases[i].cpuCount;

		// Built in the order the menu must have, with room for the longest case of five items.
		const char* expected[5];
		int32 count = 0;
		if (kCases[i].ioApic != 0)
			expected[count++] = SAFE_MODE_OPTION_DISABLE_IOAPIC;
		if (kCases[i].apic != 0) {
			expected[count++] = SAFE_MODE_OPTION_DISABLE_APIC;
			// These two depend on the processor the test runs on, so the expectation asks the same
			// functions as the menu instead of fixing a count.
			if (arch_smp_has_x2apic())
				expected[count++] = SAFE_MODE_OPTION_DISABLE_X2APIC;
			if (arch_smp_has_smep_or_smap())
				expected[count++] = SAFE_MODE_OPTION_DISABLE_SMEP_SMAP;
		}
		if (kCases[i].cpuCount > 1)
			expected[count++] = SAFE_MODE_OPTION_DISABLE_SMP;

		Menu menu(MENU_TYPE_SAFE_MODE, "Safe mode options");
		smp_add_safemode_menus(&menu);

		// Checked before the loop, which would otherwise ask for items that don't exist.
		ASSERT_EQ(menu.CountItems(), count);
		for (int32 index = 0; index < count; index++) {
			MenuItem* item = menu.ItemAt(index);
			EXPECT_STREQ((const char*)item->Data(), expected[index]);
			EXPECT_EQ(item->Type(), ITEM_TYPE_MARKABLE);
			EXPECT_TRUE(item->Label() != NULL);
			EXPECT_TRUE(item->HelpText() != NULL);
		}
	}
	test_set_context("%s", "");

	// With both APICs and two processors, the I/O APIC's item is first and the SMP item last
	// whatever the host supports in between, so their texts can be compared without knowing the
	// number of items.
	reset_processors();
	gKernelArgs.ioapic_physical = kIOApicAddress;
	gKernelArgs.apic_physical = kApicAddress;
	gKernelArgs.cpu_count = 2;
	Menu menu(MENU_TYPE_SAFE_MODE, "Safe mode options");
	smp_add_safemode_menus(&menu);
	MenuItem* first = menu.ItemAt(0);
	MenuItem* last = menu.ItemAt(menu.CountItems() - 1);
	ASSERT_TRUE(first != NULL && last != NULL);
	EXPECT_STREQ(first->Label(), "Disable IO-APIC");
	EXPECT_STREQ(first->HelpText(), "Disables using the IO APIC for interrupt "
		"routing, forcing the use of the legacy PIC instead.");
	EXPECT_STREQ(last->Label(), "Disable SMP");
	EXPECT_STREQ(last->HelpText(), "Disables all but one CPU core.");
}
