// The settings the loader obeys itself: the memory limit at 4 GiB, asked
// for by the kernel settings or else by the safe-mode settings.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/loader.h>

#include "memory_tree.h"
#include "settings_records.h"
#include "test.h"

namespace {

// Lays out a three-range memory map around 4 GiB, supplies settings as records or as a file on an
// in-memory boot volume, and runs apply_boot_settings() to see whether the map gets cut. The
// outcome is read back from gKernelArgs, which is global like the VFS, so each round must call
// reset_memory() before adding its settings. The order is reset, add settings, apply, then check.
const uint64 kGiB = 0x40000000ULL;



// Memory below, across and above 4 GiB.
void
reset_memory()
{
	memory_tree_reset_vfs();
	gKernelArgs.driver_settings = NULL;
	gKernelArgs.ignored_physical_memory = 0;
	gKernelArgs.num_physical_memory_ranges = 3;
	gKernelArgs.physical_memory_range[0] = { 0, 2 * kGiB };
	// Runs from 3 to 6 GiB, so the limit has to shorten this range to 1 GiB, while the range after
	// it has to vanish.
	gKernelArgs.physical_memory_range[1] = { 3 * kGiB, 3 * kGiB };
	gKernelArgs.physical_memory_range[2] = { 8 * kGiB, 2 * kGiB };
}


// Returns false only for an untouched map. Any other map must match the fully limited one exactly,
// so a limit applied by halves fails here instead of passing as "not limited".
bool
memory_was_limited()
{
	if (gKernelArgs.num_physical_memory_ranges == 3
		&& gKernelArgs.ignored_physical_memory == 0
		&& gKernelArgs.physical_memory_range[1].size == 3 * kGiB) {
		return false;
	}
	EXPECT_EQ(gKernelArgs.num_physical_memory_ranges, 2u);
	EXPECT_EQ(gKernelArgs.physical_memory_range[0].size, 2 * kGiB);
	EXPECT_EQ(gKernelArgs.physical_memory_range[1].start, 3 * kGiB);
	EXPECT_EQ(gKernelArgs.physical_memory_range[1].size, kGiB);
	// 2 GiB cut from the middle range plus the 2 GiB of the dropped top range.
	EXPECT_EQ(gKernelArgs.ignored_physical_memory, 4 * kGiB);
	return true;
}

}	// namespace


TEST(BootSettings, MemoryLimitFromKernelOrElseSafeModeSettings)
{
	static const struct {
		// null: no such settings; records are added oldest first
		const char* kernel;
		// Only the newest safe-mode record counts: a limit asked for in the older one is ignored
		// once a newer one exists.
		const char* olderSafeMode;
		const char* safeMode;
		bool limited;
	} kCases[] = {
		{ NULL, NULL, NULL, false },
		{ "4gb_memory_limit true", NULL, NULL, true },
		{ "4gb_memory_limit yes", NULL, "4gb_memory_limit false", true },
		{ "4gb_memory_limit false", NULL, "4gb_memory_limit true", true },
		{ NULL, NULL, "4gb_memory_limit enabled", true },
		{ "4gb_memory_limit false", NULL, "4gb_memory_limit off", false },
		{ "4gb_memory_limit", NULL, NULL, false },
		{ NULL, NULL, "4gb_memory_limit maybe", false },
		{ "4GB_MEMORY_LIMIT true", NULL, NULL, false },
		{ "other true", NULL, "safemode true", false },
		{ "4gb_memory_limit true {", NULL, "4gb_memory_limit 1", true },
		{ "4gb_memory_limit true {", NULL, NULL, false },
		{ "block { 4gb_memory_limit true }", NULL, NULL, false },
		{ NULL, "4gb_memory_limit true", "safemode true", false },
		{ NULL, "safemode true", "4gb_memory_limit on\n", true },
		{ "4gb_memory_limit 0\n4gb_memory_limit 1", NULL, NULL, true },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		// Also drops the records of the case before, which would otherwise be found again.
		reset_memory();
		if (kCases[i].kernel != NULL)
			add_record("kernel", kCases[i].kernel);
		if (kCases[i].olderSafeMode != NULL)
			add_safe_mode_settings(kCases[i].olderSafeMode);
		if (kCases[i].safeMode != NULL)
			add_safe_mode_settings(kCases[i].safeMode);

		apply_boot_settings();
		EXPECT_EQ(memory_was_limited(), kCases[i].limited);
	}
	test_clear_context();
}


TEST(BootSettings, KernelSettingsFileOfTheBootVolume)
{
	reset_memory();
	MemoryDirectory* boot = memory_tree_directory(NULL, "boot");
	MemoryDirectory* drivers = boot;
	static const char* const kPath[]
		= { "home", "config", "settings", "kernel", "drivers" };
	// Each new directory becomes the parent of the next, so the file ends up at
	// home/config/settings/kernel/drivers/kernel.
	for (const char* name : kPath)
		drivers = memory_tree_directory(drivers, name);
	static const char kText[] = "4gb_memory_limit true\n";
	// The size leaves out the terminating null, so the file holds text only.
	memory_tree_file(drivers, "kernel", kText, sizeof(kText) - 1);
	ASSERT_EQ(memory_tree_mount(boot), STATUS_OK);
	boot->Release();

	apply_boot_settings();
	EXPECT_TRUE(memory_was_limited());
}
