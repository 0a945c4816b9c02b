// platform_start_kernel as a whole on the simulated firmware: the final
// memory map, the boot stack, the bounded ExitBootServices retries, the
// runtime services' address map and the jump, in that order, with no boot
// service called after the exit. The jump is the simulated processor's,
// which ends the test's child with the outline of the calls.

#include <stdio.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/preloaded_image.h>
#include <efi/efi_platform.h>

#include "heap_setup.h"
#include "simulated_cpu.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const uint64 kMiB = 0x100000;
const uint64 kEntry = 0xffffffff80000344ULL;
const UINTN kStackPages = 5;

preloaded_elf64_image sKernel;


// A machine with 256 MiB, a runtime-services area and one processor, and
// a loaded kernel; ExitBootServices refuses the first refusals calls.
void
start(int32 refusals)
{
	firmware_reset();
	// the firmware's serial line, not the UART's ports, which a host
	// process cannot reach
	gFirmware.hasSerial = true;
	cpu_reset();
	console_init();
	ensure_heap();
	memset(&gKernelArgs, 0, sizeof(gKernelArgs));
	gKernelArgs.cpu_count = 1;
	// type, physical and virtual start, pages, attributes
	const efi_memory_descriptor kMap[] = {
		{ EfiConventionalMemory, kMiB, 0, 255 * kMiB / EFI_PAGE_SIZE, 0 },
		{ EfiRuntimeServicesData, 0xff000000, 0, 16, EFI_MEMORY_RUNTIME },
	};
	firmware_set_memory_map(kMap, TEST_CASE_COUNT(kMap), 48);
	gFirmware.exitRefusals = refusals;

	memset(&sKernel, 0, sizeof(sKernel));
	sKernel.elf_class = ELFCLASS64;
	sKernel.elf_header.e_entry = kEntry;
	sKernel.text_region = elf_region{ 0, 0xffffffff80000000ULL, 0x4000, 0 };
	sKernel.data_region = elf_region{ 0, 0xffffffff80004000ULL, 0x4000, 0 };
	gKernelArgs.kernel_image = &sKernel;
}


bool
starts_with(const char* line, const char* text)
{
	return strncmp(line, text, strlen(text)) == 0;
}


// The recorded call's name: its first word, the boot stack's allocation
// being "stack".
void
name_of(const char* line, char* name, size_t size)
{
	char stackAllocation[64];
	snprintf(stackAllocation, sizeof(stackAllocation),
		"AllocatePages %d %d %lu\n", AllocateAnyPages, EfiLoaderData,
		(unsigned long)kStackPages);
	if (starts_with(line, stackAllocation))
		snprintf(name, size, "stack");
	else
		snprintf(name, size, "%.*s", (int)strcspn(line, " \n"), line);
}


// The calls from the boot stack's allocation on: those of memory, the exit
// and the address map up to the last exit, every one after it; a run of
// one call shows as "name+". Then what the jump was given.
void
outline_calls()
{
	const char* events = gFirmware.events;
	const char* end = events + gFirmware.eventsLength;
	const char* lastExit = NULL;
	for (const char* line = events; line < end; line = strchr(line, '\n') + 1) {
		if (starts_with(line, "ExitBootServices"))
			lastExit = line;
	}

	char outline[sizeof(gCPU.summary) - 128] = "";
	char previous[64] = "";
	for (const char* line = events; line < end; line = strchr(line, '\n') + 1) {
		char name[64];
		name_of(line, name, sizeof(name));
		bool wanted = (lastExit != NULL && line > lastExit)
			|| starts_with(line, "ExitBootServices")
			|| starts_with(line, "GetMemoryMap")
			|| starts_with(line, "AllocatePages")
			|| starts_with(line, "FreePages")
			|| starts_with(line, "SetVirtualAddressMap");
		if (!wanted || (outline[0] == '\0' && strcmp(name, "stack") != 0))
			continue;
		size_t used = strlen(outline);
		if (strcmp(name, previous) == 0) {
			if (outline[used - 1] != '+')
				strlcat(outline, "+", sizeof(outline));
			continue;
		}
		snprintf(outline + used, sizeof(outline) - used, "%s%s",
			used > 0 ? " " : "", name);
		strlcpy(previous, name, sizeof(previous));
	}

	const addr_range& stack = gKernelArgs.cpu_kernel_stacks[0];
	void* stackAddress = NULL;
	bool stackAllocated = platform_kernel_address_to_bootloader_address(
			stack.start, &stackAddress) == STATUS_OK
		&& firmware_find_allocation((addr_t)stackAddress) != NULL;
	snprintf(gCPU.summary, sizeof(gCPU.summary),
		"%s\nentry %#lx cpu %lu stack %s virtual maps %d\n", outline,
		(unsigned long)gCPU.kernelEntry, (unsigned long)gCPU.cpu,
		stackAllocated && gCPU.stackTop == stack.start + stack.size
			? "top" : "elsewhere", gFirmware.virtualMapCalls);
}

}	// namespace


// The map changes between the fetch and the exit as often as the case
// says, and once more: the page tables are built after the fetch. Each
// time the map is fetched again and the exit retried, up to 8 attempts in
// all. The boot stack is allocated before the map is fetched, nothing is
// allocated after the last fetch, and after the exit only the runtime
// services' address map is set, once.
TEST(EFIStartKernel, LeavesTheFirmwareAndEntersTheKernel)
{
	for (int32 refusals = 0; refusals <= 6; refusals += 2) {
		test_set_context("%d refusals", (int)refusals);
		start(refusals);
		gCPU.onEnter = outline_calls;
		char expected[1024];
		strlcpy(expected, "[kernel entered]\nstack GetMemoryMap+ "
			"AllocatePages+ ExitBootServices", sizeof(expected));
		for (int32 i = 0; i <= refusals; i++)
			strlcat(expected, " GetMemoryMap ExitBootServices", sizeof(expected));
		strlcat(expected, " SetVirtualAddressMap\n"
			"entry 0xffffffff80000344 cpu 0 stack top virtual maps 1\n",
			sizeof(expected));
		EXPECT_PANIC(platform_start_kernel(), expected);
	}
}


// A firmware whose map keeps changing is not waited for forever: with the
// eighth attempt refused too (six refusals above still enter the kernel),
// the panic is on the firmware's console, which is still there.
TEST(EFIStartKernel, GivesUpAfterEightAttempts)
{
	start(7);
	EXPECT_PANIC(platform_start_kernel(),
		"*** PANIC ***\r\nUnable to leave the boot services after 8 "
		"attempts.[stall 1000000");
}


namespace {

// Where the Apple quirk's calls fell among the hand-off's.
void
place_quirk()
{
	char stackAllocation[64];
	snprintf(stackAllocation, sizeof(stackAllocation),
		"AllocatePages %d %d %lu", AllocateAnyPages, EfiLoaderData,
		(unsigned long)kStackPages);
	int32 stack = firmware_event_index(stackAllocation);
	int32 version = firmware_event_index("Apple.SetOsVersion");
	int32 vendor = firmware_event_index("Apple.SetOsVendor");
	int32 exit = firmware_event_index("ExitBootServices");
	snprintf(gCPU.summary, sizeof(gCPU.summary),
		"quirk after the stack %d, before the exit %d",
		stack >= 0 && stack < version && version < vendor,
		vendor >= 0 && vendor < exit);
}

}	// namespace


// The quirk needs the boot services: it is applied as the last thing
// before the machine leaves the firmware.
TEST(EFIStartKernel, AppliesTheAppleQuirkBeforeLeavingTheFirmware)
{
	start(0);
	gFirmware.hasAppleSetOS = true;
	gFirmware.appleSetOSVersion = 1;
	gCPU.onEnter = place_quirk;
	EXPECT_PANIC(platform_start_kernel(),
		"[kernel entered]\nquirk after the stack 1, before the exit 1");
}
