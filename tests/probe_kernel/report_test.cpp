// The probe kernel's report and its processor checks, run on the host with
// a buffer in place of COM1, from kernel arguments made up for the test.

#include <stdio.h>
#include <string.h>

#include <boot/preloaded_image.h>

#include "com1.h"
#include "report.h"
#include "test.h"

namespace {

// Collects what write_report() sends through com1_write() and com1_puts(), which are defined here
// over a memory buffer, for comparison with expected JSON. Output is appended at sLength, and a
// test terminates the string itself before searching it. The processor tests start from the
// correct records of make_processors(), change them and look at what check_processors() or the
// report makes of it; the last one covers wait_for_processors() alone.
char sOutput[65536];
size_t sLength;

const uint64 kStackBase = 0xffffffff82010000ULL;
const uint64 kStackSize = 0x5000;


// Three processors as the loader describes them, each arrived once on its
// stack with its own index and APIC id (3 * index).
void
make_processors(kernel_args* args, probe_processor_slot* slots)
{
	// Clears all PROBE_PROCESSOR_SLOTS slots, not just the three in use, so slots must point to an
	// array of that size and nothing from an earlier case stays behind.
	memset(args, 0, sizeof(*args));
	memset(slots, 0, sizeof(probe_processor_slot) * PROBE_PROCESSOR_SLOTS);
	args->cpu_count = 3;
	for (uint32 i = 0; i < 3; i++) {
		uint64 start = kStackBase + i * kStackSize;
		args->cpu_kernel_stacks[i] = addr_range{ start, kStackSize };
		args->cpu_apic_ids[i] = 3 * i;
		// Eight bytes below the stack's top, where a call that pushed its return address would
		// leave rsp. Index 1 has the stack from 0xffffffff82015000 to 0xffffffff8201a000, so its
		// rsp is 0xffffffff82019ff8.
		slots[i].entry.rsp = start + kStackSize - 8;
		slots[i].entry.rdi = (addr_t)args;
		slots[i].entry.rsi = i;
		slots[i].apicId = 3 * i;
		slots[i].arrivals = 1;
	}
}

void
clear_output()
{
	sLength = 0;
	sOutput[0] = '\0';
}

}	// namespace


void
com1_write(const char* text, size_t length)
{
	// A piece that does not fit is dropped whole. The strict comparison keeps sLength at 65535 or
	// less, which leaves room for the terminator written at sOutput[sLength].
	if (sLength + length < sizeof(sOutput)) {
		memcpy(sOutput + sLength, text, length);
		sLength += length;
	}
}


void
com1_puts(const char* text)
{
	com1_write(text, strlen(text));
}


TEST(ProbeReport, DescribesTheRecords)
{
	static kernel_args args;
	static preloaded_elf64_image kernel;
	static preloaded_elf64_image module;
	static driver_settings_file settings;
	static char kernelName[] = "kernel_x86_64";
	// a name with characters JSON must escape
	static char moduleName[] = "a\"b\\c\n";

	args.kernel_args_size = 3732;
	args.version = 1;
	args.cpu_count = 1;
	args.num_physical_memory_ranges = 1;
	args.physical_memory_range[0] = addr_range{ 0x100000, 0x200000 };
	args.cpu_kernel_stacks[0] = addr_range{ 0xffffffff82010000ULL, 0x5000 };
	args.debug_log_size = 64;
	kernel.elf_class = ELFCLASS64;
	kernel.name = kernelName;
	kernel.elf_header.e_entry = 0xffffffff80000344ULL;
	kernel.text_region = elf_region{ 0, 0xffffffff80000000ULL, 0x4000, 0 };
	kernel.data_region = elf_region{ 0, 0xffffffff80004000ULL, 0x4000, 0 };
	kernel.dynamic_section = addr_range{ 0xffffffff80004000ULL, 0x150 };
	kernel.symbol_count = 32;
	kernel.symbol_strings_size = 743;
	// Copies the fields set so far, so that one expected text, kImage, serves both images; the
	// name and inode set next tell them apart, and the kernel's inode stays 0.
	module = kernel;
	module.name = moduleName;
	module.inode = 7;
	// a list that runs into itself ends after a bounded number of images
	module.next = &module;
	args.kernel_image = &kernel;
	args.preloaded_images = &module;
	static char settingsText[] = "load_symbols";
	strlcpy(settings.name, "kernel", sizeof(settings.name));
	settings.buffer = settingsText;
	settings.size = 12;
	args.driver_settings = &settings;
	// The numbers agree with each other: 1024 pixels of 4 bytes make 4096 per row, and 768 such
	// rows make 3145728, or 0x300000.
	args.frame_buffer = frame_buffer_info{ 0x80000000ULL, 0x300000, 4096,
		1024, 768, 32, true };
	// An address in the kernel's half, not readable on the host: the report can print such a
	// pointer but must not follow it.
	args.edid_data.SetTo(0xffffffff82020400ULL);
	args.kernel_virtual_end = 0xffffffff82100000ULL;
	args.microcode.SetTo(0xffffffff82020010ULL);
	args.microcode_size = 10245;

	// The values follow the order of the struct's fields, so the one false is pc_relative.
	self_checks checks = { true, true, true, true, false, true };
	write_report(&args, checks, NULL, NULL, false);
	sOutput[sLength] = '\0';

	// Sizes appear in decimal and addresses as strings of 16 hex digits: 0x4000 becomes 16384 and
	// 0x150 becomes 336.
	const char* kImage = "\"entry\":\"0xffffffff80000344\",\"text_region\":"
		"{\"start\":\"0xffffffff80000000\",\"size\":16384,"
		"\"delta\":\"0x0000000000000000\"},\"data_region\":"
		"{\"start\":\"0xffffffff80004000\",\"size\":16384,"
		"\"delta\":\"0x0000000000000000\"},\"dynamic_section\":"
		"{\"start\":\"0xffffffff80004000\",\"size\":336},"
		"\"symbol_count\":32,\"symbol_strings_size\":743,";
	char expectedKernel[1024];
	snprintf(expectedKernel, sizeof(expectedKernel),
		"\"kernel_image\":{\"name\":\"kernel_x86_64\",%s\"inode\":0},", kImage);
	char expectedModule[1024];
	snprintf(expectedModule, sizeof(expectedModule),
		"{\"name\":\"a\\\"b\\\\c\\u000a\",%s\"inode\":7}", kImage);

	const char* kStart = "{\"kernel_args\":{\"kernel_args_size\":3732,"
		"\"version\":1,\"num_physical_memory_ranges\":1,"
		"\"physical_memory_range\":"
		"[{\"start\":\"0x0000000000100000\",\"size\":2097152}],"
		"\"num_physical_allocated_ranges\":0,\"physical_allocated_range\":[],";
	EXPECT_TRUE(strncmp(sOutput, kStart, strlen(kStart)) == 0);
	EXPECT_TRUE(strstr(sOutput, "\"cpu_count\":1,\"cpu_kernel_stacks\":"
		"[{\"start\":\"0xffffffff82010000\",\"size\":20480}]") != NULL);
	EXPECT_TRUE(strstr(sOutput, "\"kernel_virtual_end\":"
		"\"0xffffffff82100000\",\"microcode\":\"0xffffffff82020010\","
		"\"microcode_size\":10245},") != NULL);
	EXPECT_TRUE(strstr(sOutput, "\"frame_buffer\":{\"base\":"
		"\"0x0000000080000000\",\"size\":3145728,\"bytes_per_row\":4096,"
		"\"width\":1024,\"height\":768,\"depth\":32,\"enabled\":true},"
		"\"edid_data\":\"0xffffffff82020400\",") != NULL);
	EXPECT_TRUE(strstr(sOutput, expectedKernel) != NULL);
	EXPECT_TRUE(strstr(sOutput, expectedModule) != NULL);
	EXPECT_TRUE(strstr(sOutput, "\"driver_settings\":[{\"name\":\"kernel\","
		"\"size\":12,\"text\":\"load_symbols\"}]") != NULL);
	EXPECT_TRUE(strstr(sOutput, "\"pc_relative_relocation\":false,"
		"\"zero_filled_data\":true},\"machine\":null,\"processors\":null,"
		"\"passed\":false}\n")
		!= NULL);

	// 64 module entries at most, each one object
	size_t modules = 0;
	// Stepping one character past a match's start keeps strstr() from finding it again. The kernel
	// image has inode 0 and is not counted.
	for (const char* at = sOutput; (at = strstr(at, "\"inode\":7")) != NULL;
			at++) {
		modules++;
	}
	EXPECT_EQ(modules, 64u);
}


TEST(ProbeProcessors, EachArrivesOnceWithItsOwnIndexAndStack)
{
	// spoil gets the correct records and changes them for the case; passed is the verdict expected
	// afterwards.
	struct Case {
		const char* name;
		void (*spoil)(kernel_args*, probe_processor_slot*);
		bool passed;
	} kCases[] = {
		{ "all arrived", [](kernel_args*, probe_processor_slot*) {}, true },
		{ "one missing",
			[](kernel_args*, probe_processor_slot* s) { s[2].arrivals = 0; },
			false },
		{ "two on one index",
			[](kernel_args*, probe_processor_slot* s) { s[1].arrivals = 2; },
			false },
		{ "on another's stack", [](kernel_args*, probe_processor_slot* s) {
				s[1].entry.rsp = s[2].entry.rsp; }, false },
		{ "base pointer set", [](kernel_args*, probe_processor_slot* s) {
				s[2].entry.rbp = 0x1000; }, false },
		{ "another processor's index", [](kernel_args*,
				probe_processor_slot* s) { s[2].apicId = 3; }, false },
		{ "wrong record",
			[](kernel_args*, probe_processor_slot* s) { s[1].entry.rdi = 0; },
			false },
		{ "beyond the count", [](kernel_args*, probe_processor_slot* s) {
				s[3].arrivals = 1; }, false },
		{ "index beyond the slots", [](kernel_args*, probe_processor_slot* s) {
				// The array has slots past the first SMP_MAX_CPUS, so an arrival with too large an
				// index can be recorded and must fail the check.
				s[SMP_MAX_CPUS].arrivals = 1; }, false },
		{ "no stack listed", [](kernel_args* a, probe_processor_slot*) {
				a->cpu_kernel_stacks[1] = addr_range{ 0, 0 }; }, false },
		{ "no processor counted", [](kernel_args* a, probe_processor_slot* s) {
				// The arrivals are cleared too, so that the count of 0 is the only thing left to
				// object to.
				a->cpu_count = 0; s[0].arrivals = s[1].arrivals
					= s[2].arrivals = 0; }, false },
	};
	static kernel_args args;
	static probe_processor_slot slots[PROBE_PROCESSOR_SLOTS];
	static processors_state state;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		make_processors(&args, slots);
		kCases[i].spoil(&args, slots);
		// state is not cleared between cases, so check_processors() has to set passed on each
		// call.
		check_processors(&args, slots, &state);
		EXPECT_EQ(state.passed, kCases[i].passed);
	}
}


TEST(ProbeProcessors, ReportsEachProcessor)
{
	static kernel_args args;
	static probe_processor_slot slots[PROBE_PROCESSOR_SLOTS];
	static processors_state state;
	make_processors(&args, slots);
	// Still inside processor 1's stack and with the same alignment to 16, but not at the expected
	// place: its "stack" turns false while "identity" and "arguments" stay true.
	slots[1].entry.rsp -= 16;
	check_processors(&args, slots, &state);
	// check_processors() is not given a wait, so the figure is filled in by hand for the report to
	// print.
	state.waitedCycles = 1234;
	clear_output();
	self_checks checks = {};
	write_report(&args, checks, NULL, &state, false);
	sOutput[sLength] = '\0';

	EXPECT_TRUE(strstr(sOutput, "\"processors\":{\"count\":3,"
		"\"unexpected\":0,\"strays\":0,\"waited_cycles\":1234,\"cpus\":["
		"{\"index\":0,\"arrivals\":1,\"apic_id\":0,"
		"\"rsp\":\"0xffffffff82014ff8\",\"stack\":true,\"identity\":true,"
		"\"arguments\":true},"
		"{\"index\":1,\"arrivals\":1,\"apic_id\":3,"
		"\"rsp\":\"0xffffffff82019fe8\",\"stack\":false,\"identity\":true,"
		"\"arguments\":true},"
		"{\"index\":2,\"arrivals\":1,\"apic_id\":6,"
		"\"rsp\":\"0xffffffff8201eff8\",\"stack\":true,\"identity\":true,"
		"\"arguments\":true}],\"passed\":false},\"passed\":false}\n")
		!= NULL);
}


TEST(ProbeProcessors, WaitingEndsWhenAllArrivedOrAfterItsBound)
{
	static probe_processor_slot slots[PROBE_PROCESSOR_SLOTS];
	memset(slots, 0, sizeof(slots));
	// Slot 2 stays at 0 arrivals, which makes it the missing processor once the count is 3.
	slots[0].arrivals = 1;
	slots[1].arrivals = 1;
	EXPECT_EQ(wait_for_processors(slots, 2, 1000000), 0u);
	// a missing processor: the wait ends after a second's worth of cycles
	EXPECT_GE(wait_for_processors(slots, 3, 1000000), 1000000u);
	// a count beyond the slots reads only the slots
	for (uint32 i = 0; i < SMP_MAX_CPUS; i++)
		slots[i].arrivals = 1;
	EXPECT_EQ(wait_for_processors(slots, 1000, 1000000), 0u);
}
