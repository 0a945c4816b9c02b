// efi_main on the simulated firmware: the start-up order up to the loader's
// main(), which finds no boot device and offers its menu, left by its
// reboot; and the reboot itself.

#include <stdio.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <efi/efi_platform.h>
#include <host/process.h>

#include "simulated_firmware.h"
#include "test.h"

namespace {

bool sTablesSeenByConstructors = true;


void
record_constructor(const char* event)
{
	firmware_record(event);
	sTablesSeenByConstructors = sTablesSeenByConstructors
		&& kSystemTable == firmware_system_table()
		&& kBootServices == firmware_system_table()->BootServices
		&& kRuntimeServices == firmware_system_table()->RuntimeServices
		&& kImage == firmware_image_handle();
}

}	// namespace

// The image's constructor table and image base, as the linker script lays
// them out.
extern "C" {
void first_constructor() { record_constructor("constructor 1"); }
void second_constructor() { record_constructor("constructor 2"); }
}

__asm__(
	".section .data.rel.ro, \"aw\"\n"
	".balign 8\n"
	".globl __ctor_list\n"
	"__ctor_list:\n"
	".quad first_constructor\n"
	".quad second_constructor\n"
	".globl __ctor_end\n"
	"__ctor_end:\n"
	".globl __image_base\n"
	"__image_base:\n"
	".previous\n");

extern "C" char __image_base[];


// Runs in the child that reboots from the menu, before it ends: a failed
// check ends it with status 1 instead of the reset's code.
void
check_start_up()
{
	EXPECT_TRUE(kImage == firmware_image_handle());
	EXPECT_TRUE(kSystemTable == firmware_system_table());
	EXPECT_TRUE(kBootServices == firmware_system_table()->BootServices);
	EXPECT_TRUE(kRuntimeServices == firmware_system_table()->RuntimeServices);
	EXPECT_TRUE(sTablesSeenByConstructors);
	EXPECT_EQ(platform_boot_options(), (uint32)BOOT_OPTION_DEBUG_OUTPUT);
	EXPECT_EQ(gKernelArgs.cpu_count, 1U);
	EXPECT_EQ(gKernelArgs.apm_version, 0);
	EXPECT_TRUE(stdout == gConsoleNode);

	// constructors, console, serial line, keys, then the loader with its
	// heap block
	const char* const kOrder[] = {
		"constructor 1",
		"constructor 2",
		"ConOut.SetMode 1",
		"ConOut.ClearScreen",
		"LocateProtocol serial",
		"Serial.SetAttributes",
		"Stall 100000",
		"ConIn.ReadKeyStroke",
		"AllocatePages 0 2 8192",
		"WaitForEvent",
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kOrder); i++) {
		test_set_context("%s", kOrder[i]);
		EXPECT_GE(firmware_event_index(kOrder[i]), 0);
		if (i > 0) {
			EXPECT_LT(firmware_event_index(kOrder[i - 1]),
				firmware_event_index(kOrder[i]));
		}
	}
	test_clear_context();

	// the image base first, for a debugger; the loader's greeting later
	char expected[64];
	int length = snprintf(expected, sizeof(expected),
		"efi: image base %#lx\r\n", (unsigned long)__image_base);
	EXPECT_TRUE(length > 0 && length < (int)sizeof(expected));
	EXPECT_TRUE(gFirmware.serialLength >= (size_t)length);
	EXPECT_MEMEQ(gFirmware.serialOutput, expected, (size_t)length);
	gFirmware.serialOutput[sizeof(gFirmware.serialOutput) - 1] = '\0';
	EXPECT_TRUE(strstr(gFirmware.serialOutput + length,
		"\r\nWelcome to the Kelvo boot loader!\r\n") != NULL);
	if (test_current_failed())
		host_exit(1);
}


TEST(EFIEntry, StartUpOrder)
{
	firmware_reset();
	kImage = NULL;
	kSystemTable = NULL;
	kBootServices = NULL;
	kRuntimeServices = NULL;
	gFirmware.hasSerial = true;
	const SimulatedMode kModes[] = { { 80, 25, EFI_SUCCESS },
		{ 100, 31, EFI_SUCCESS } };
	firmware_set_modes(kModes, 2);
	// Escape held at start; then, in the menu the boot without a volume
	// offers, its reboot shortcut
	const SimulatedKey kKeys[] = {
		{ EFI_SUCCESS, SCAN_ESC, 0 },
		{ EFI_NOT_READY, 0, 0 },
		{ EFI_SUCCESS, 0, 'r' },
	};
	firmware_set_keys(kKeys, TEST_CASE_COUNT(kKeys));
	gFirmware.beforeReset = check_start_up;
	gKernelArgs.cpu_count = 7;
	gKernelArgs.apm_version = 0x102;

	int pid = host_fork();
	if (pid == 0) {
		efi_main(firmware_image_handle(), firmware_system_table());
		host_exit(2);
	}
	int exitCode = -1;
	ASSERT_EQ(host_wait(pid, &exitCode), 0);
	EXPECT_EQ(exitCode, SIMULATED_RESET_EXIT_BASE + EfiResetCold);
}


TEST(EFIEntry, ExitResetsTheMachine)
{
	firmware_reset();
	int pid = host_fork();
	if (pid == 0) {
		platform_exit();
	}
	int exitCode = -1;
	ASSERT_EQ(host_wait(pid, &exitCode), 0);
	EXPECT_EQ(exitCode, SIMULATED_RESET_EXIT_BASE + EfiResetCold);
}
