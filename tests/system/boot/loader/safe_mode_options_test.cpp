// Safe-mode options: reading them back before the kernel settings, and the
// text the boot menu collects them in.

#include <string.h>

#include <boot/driver_settings.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/path_blocklist.h>
#include <boot/safe_mode_options.h>
#include <boot/string_buffer.h>

#include "heap_setup.h"
#include "settings_records.h"
#include "test.h"

namespace {

// Follows safe-mode options from settings records to values, and from menu choices to settings
// text. The reading tests add records and query them with get_safemode_option() or
// get_safemode_boolean(). The writing tests collect lines in a StringBuffer, and the last one
// turns such text into a record and parses it back. The records hang off the global gKernelArgs,
// so reset() has to run before a test adds its own, or those of an earlier case would answer. It
// also readies the heap.
void
reset()
{
	ensure_heap();
	gKernelArgs.driver_settings = NULL;
}


}	// namespace


TEST(SafeModeOption, SafeModeSettingsComeFirstThenTheKernelSettings)
{
	// A safe-mode record decides only if it parses and gives the option a value, otherwise the
	// kernel settings are asked. The two failures differ: STATUS_NO_SUCH_ENTRY without a kernel
	// record, STATUS_NAME_NOT_FOUND when there is one that has no value for the option. Names
	// inside a block are not searched, and "Opt" is not "opt".
	static const struct {
		const char* safeMode;
		const char* kernel;
		status_code status;
		const char* value;
	} kCases[] = {
		{ NULL, NULL, STATUS_NO_SUCH_ENTRY, NULL },
		{ "opt safe", "opt kernel", STATUS_OK, "safe" },
		{ "other 1", "opt kernel", STATUS_OK, "kernel" },
		{ "opt", "opt kernel", STATUS_OK, "kernel" },
		{ NULL, "opt kernel", STATUS_OK, "kernel" },
		{ "opt 'broken", "opt kernel", STATUS_OK, "kernel" },
		{ "opt safe", NULL, STATUS_OK, "safe" },
		{ "other 1", NULL, STATUS_NO_SUCH_ENTRY, NULL },
		{ NULL, "other 1", STATUS_NAME_NOT_FOUND, NULL },
		{ "opt", "opt", STATUS_NAME_NOT_FOUND, NULL },
		{ "block { opt nested }", "Opt kernel", STATUS_NAME_NOT_FOUND, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		reset();
		if (kCases[i].kernel != NULL)
			add_record(KERNEL_SETTINGS_NAME, kCases[i].kernel);
		if (kCases[i].safeMode != NULL)
			add_record(SAFE_MODE_SETTINGS_NAME, kCases[i].safeMode);

		// Filled beforehand to show that a failing call changes neither the buffer nor the size.
		char buffer[32] = "untouched";
		size_t size = sizeof(buffer);
		EXPECT_EQ(get_safemode_option("opt", buffer, &size),
			kCases[i].status);
		if (kCases[i].value != NULL) {
			EXPECT_STREQ(buffer, kCases[i].value);
			// The reported size leaves out the terminator: "safe" gives 4.
			EXPECT_EQ(size, strlen(kCases[i].value));
		} else {
			EXPECT_STREQ(buffer, "untouched");
			EXPECT_EQ(size, sizeof(buffer));
		}
	}
	test_clear_context();
}


TEST(SafeModeOption, ValueIsCutToTheBufferAndItsFullLengthReported)
{
	reset();
	add_record(SAFE_MODE_SETTINGS_NAME, "opt abcdef");
	char buffer[8] = "xxxxxxx";
	// Less than the buffer really has. Four bytes hold "abc" and the terminator, and size comes
	// back as 6, the length of "abcdef", which tells the caller that the value was cut.
	size_t size = 4;
	EXPECT_EQ(get_safemode_option("opt", buffer, &size), STATUS_OK);
	EXPECT_STREQ(buffer, "abc");
	EXPECT_EQ(size, 6u);

	size = 0;
	EXPECT_EQ(get_safemode_option("opt", buffer, &size), STATUS_OK);
	// Still the text of the first call: with size 0 nothing is written, not even a terminator.
	EXPECT_STREQ(buffer, "abc");
	EXPECT_EQ(size, 6u);

	size = 0;
	// No buffer is needed to ask for the length, as long as size is 0. A NULL buffer with a size
	// of 8 is an error.
	EXPECT_EQ(get_safemode_option("opt", NULL, &size), STATUS_OK);
	EXPECT_EQ(size, 6u);
	size = 8;
	EXPECT_EQ(get_safemode_option("opt", NULL, &size),
		STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(get_safemode_option("opt", buffer, NULL),
		STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(get_safemode_option(NULL, buffer, &size),
		STATUS_INVALID_ARGUMENT);
}


TEST(SafeModeOption, NewestSafeModeRecordWins)
{
	reset();
	add_record(SAFE_MODE_SETTINGS_NAME, "disable_smp true\nsafemode true\n");
	// Records of one name are not merged. This one lacks disable_smp, so the older record's value
	// is not seen and the default applies.
	add_record(SAFE_MODE_SETTINGS_NAME, "safemode true\n");
	EXPECT_TRUE(get_safemode_boolean(SAFE_MODE_OPTION_SAFE_MODE, false));
	EXPECT_FALSE(get_safemode_boolean(SAFE_MODE_OPTION_DISABLE_SMP, false));
}


TEST(SafeModeBoolean, Words)
{
	// The default counts only when the option is missing or has no value. An unknown word such as
	// "enable", and even an empty value, is false although the default is true.
	static const struct {
		const char* text;
		// with the default false, then with the default true
		bool results[2];
	} kCases[] = {
		{ "opt on", { true, true } },
		{ "opt TRUE", { true, true } },
		{ "opt Yes", { true, true } },
		{ "opt enabled", { true, true } },
		{ "opt 1", { true, true } },
		{ "opt enable", { false, false } },
		{ "opt off", { false, false } },
		{ "opt 0", { false, false } },
		{ "opt 2", { false, false } },
		{ "opt ''", { false, false } },
		// the value is read into 16 bytes: cut to 15 characters
		{ "opt enabledxxxxxxxxxx", { false, false } },
		{ "opt", { false, true } },
		{ "other on", { false, true } },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].text);
		reset();
		add_record(SAFE_MODE_SETTINGS_NAME, kCases[i].text);
		// Asking with both defaults tells a word read as false from an option that was not found.
		EXPECT_EQ(get_safemode_boolean("opt", false), kCases[i].results[0]);
		EXPECT_EQ(get_safemode_boolean("opt", true), kCases[i].results[1]);
	}
	test_clear_context();
}


TEST(SafeModeText, OptionLines)
{
	reset();
	StringBuffer buffer;
	EXPECT_TRUE(safe_mode_append_option(buffer, SAFE_MODE_OPTION_SAFE_MODE));
	EXPECT_TRUE(safe_mode_append_option(buffer,
		SAFE_MODE_OPTION_4GB_MEMORY_LIMIT));
	EXPECT_STREQ(buffer.String(), "safemode true\n4gb_memory_limit true\n");

	// "name true\n" may be 255 characters long, not 256
	char name[251];
	memset(name, 'n', 250);
	name[250] = '\0';
	// 250 characters and the 6 of " true\n" make 256, one too many. The refused calls leave the
	// text as it was.
	EXPECT_FALSE(safe_mode_append_option(buffer, name));
	EXPECT_FALSE(safe_mode_append_option(buffer, NULL));
	EXPECT_STREQ(buffer.String(), "safemode true\n4gb_memory_limit true\n");
	// Shortens the name to 249 characters, so the line has exactly 255.
	name[249] = '\0';
	EXPECT_TRUE(safe_mode_append_option(buffer, name));
	// 36 is the 14 characters of the first line and the 22 of the second.
	EXPECT_EQ(buffer.Length(), 36u + 255u);

	EXPECT_TRUE(safe_mode_append_advanced_option(buffer, "raw 1 2"));
	EXPECT_TRUE(safe_mode_append_advanced_option(buffer, ""));
	// The last 8 characters are still the line before, so the empty option succeeded without
	// adding even a newline.
	EXPECT_TRUE(strcmp(buffer.String() + buffer.Length() - 8, "raw 1 2\n")
		== 0);
}


TEST(SafeModeText, PathBlocklistBlocks)
{
	reset();
	StringBuffer buffer;
	PathBlocklist blocklist;
	EXPECT_TRUE(safe_mode_append_path_blocklist(buffer, blocklist));
	// An empty list writes no blocks at all, not two empty ones.
	EXPECT_EQ(buffer.Length(), 0u);

	ASSERT_TRUE(blocklist.Add("add-ons/kernel/drivers/bin/usb_disk"));
	ASSERT_TRUE(blocklist.Add("lib/libfoo.so"));
	EXPECT_TRUE(safe_mode_append_option(buffer, SAFE_MODE_OPTION_SAFE_MODE));
	EXPECT_TRUE(safe_mode_append_path_blocklist(buffer, blocklist));
	// The same entries go out under two block names, the path added last coming first.
	EXPECT_STREQ(buffer.String(),
		"safemode true\n"
		"BlockedEntries {\n"
		"lib/libfoo.so\n"
		"add-ons/kernel/drivers/bin/usb_disk\n"
		"}\n"
		"EntryBlacklist {\n"
		"lib/libfoo.so\n"
		"add-ons/kernel/drivers/bin/usb_disk\n"
		"}\n");
}


// A path with characters of the settings syntax still reads back as one
// blocked entry, and the options around it survive.
TEST(SafeModeText, BlockedPathsReadBackAsTheyWere)
{
	// Together these hold characters that separate words, quote, open and close blocks, start
	// comments and end lines.
	static const char* const kPaths[] = {
		"add-ons/with space",
		"add-ons/it's \"quoted\"",
		"}closing/#hash;semicolon=equals{",
		"back\\slash\tand\nline",
	};
	reset();
	StringBuffer buffer;
	PathBlocklist blocklist;
	for (const char* path : kPaths)
		ASSERT_TRUE(blocklist.Add(path));
	EXPECT_TRUE(safe_mode_append_path_blocklist(buffer, blocklist));
	EXPECT_TRUE(safe_mode_append_option(buffer, SAFE_MODE_OPTION_DISABLE_SMP));
	ASSERT_EQ(add_safe_mode_settings(buffer.String()), STATUS_OK);

	// The option stands behind both blocks, so a path that broke out of its quoting would damage
	// it.
	EXPECT_TRUE(get_safemode_boolean(SAFE_MODE_OPTION_DISABLE_SMP, false));
	void* handle = load_driver_settings(SAFE_MODE_SETTINGS_NAME);
	ASSERT_TRUE(handle != NULL);
	const driver_settings* settings = get_driver_settings(handle);
	// Two blocks and the disable_smp option. A badly quoted path would change this number.
	ASSERT_EQ(settings->parameter_count, 3);
	const char* const blockNames[]
		= { SAFE_MODE_BLOCKED_ENTRIES, SAFE_MODE_ENTRY_BLACKLIST };
	for (int32 block = 0; block < 2; block++) {
		const driver_parameter& parameter = settings->parameters[block];
		EXPECT_STREQ(parameter.name, blockNames[block]);
		ASSERT_EQ(parameter.parameter_count, 4);
		for (int32 i = 0; i < 4; i++) {
			// Counted from the end, as the list gives the newest path first: entry 0 is kPaths[3].
			EXPECT_STREQ(parameter.parameters[i].name, kPaths[3 - i]);
			// A space in a path must not split it into a name and a value.
			EXPECT_EQ(parameter.parameters[i].value_count, 0);
		}
	}
	// The settings belong to the handle, so this waits until the last of them has been read.
	unload_driver_settings(handle);
}
