// Safe-mode settings texts become driver_settings_file records for the
// kernel.

#include <string.h>

#include <boot/heap.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>

#include "test.h"

namespace {

void
reset_settings()
{
	static bool sHeapReady = false;
	if (!sHeapReady) {
		stage2_args args = {};
		heap_init(&args);
		sHeapReady = true;
	}
	gKernelArgs.driver_settings = NULL;
}


int
count_records()
{
	int count = 0;
	for (driver_settings_file* file = gKernelArgs.driver_settings;
			file != NULL; file = file->next) {
		count++;
	}
	return count;
}

}	// namespace


TEST(SafeModeSettings, EmptyAndNullTextsAreIgnored)
{
	reset_settings();
	EXPECT_EQ(add_safe_mode_settings(NULL), STATUS_OK);
	EXPECT_EQ(add_safe_mode_settings(""), STATUS_OK);
	EXPECT_EQ(count_records(), 0);
}


TEST(SafeModeSettings, EachTextIsRecordedAtTheHead)
{
	reset_settings();
	ASSERT_EQ(add_safe_mode_settings("disable_smp true\n"), STATUS_OK);
	ASSERT_EQ(add_safe_mode_settings("safemode true"), STATUS_OK);
	ASSERT_EQ(count_records(), 2);

	driver_settings_file* newest = gKernelArgs.driver_settings;
	EXPECT_STREQ(newest->name, "/safemode/");
	EXPECT_STREQ(newest->buffer, "safemode true");
	EXPECT_EQ(newest->size, 13u);
	driver_settings_file* oldest = newest->next;
	EXPECT_STREQ(oldest->buffer, "disable_smp true\n");
	EXPECT_EQ(oldest->size, 17u);
	EXPECT_TRUE(oldest->next.Pointer() == NULL);
}


TEST(Stage2DriverSettings, StopsAtTheCountOrAtANullEntry)
{
	static const struct {
		const char* arguments[4];
		int32 count;
		const char* newestText;
		int records;
	} kCases[] = {
		{ { "a 1", "b 2", "c 3" }, 3, "c 3", 3 },
		{ { "a 1", "b 2", "c 3" }, 2, "b 2", 2 },
		{ { "a 1", NULL, "c 3" }, 3, "a 1", 1 },
		{ { "a 1", "", "c 3" }, 3, "c 3", 2 },
		{ { "a 1" }, 0, NULL, 0 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		reset_settings();
		stage2_args args = {};
		args.arguments = (const char**)kCases[i].arguments;
		args.arguments_count = kCases[i].count;
		EXPECT_EQ(add_stage2_driver_settings(&args), STATUS_OK);
		EXPECT_EQ(count_records(), kCases[i].records);
		if (kCases[i].newestText != NULL && count_records() > 0)
			EXPECT_STREQ(gKernelArgs.driver_settings->buffer, kCases[i].newestText);
	}
}
