// Settings texts become driver_settings_file records for the kernel: the
// safe-mode texts and the files of the volume's settings directory.

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <generic/debug_log.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// The list hangs off the global gKernelArgs and would otherwise carry records from one test, or
// one table row, into the next.
void
reset_settings()
{
	memory_tree_reset_vfs();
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


// Nothing to record is a success, so callers need not test for a missing text first.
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
	// The size counts the characters without the terminator: 13 here, and 17 for the older text
	// with its line feed.
	EXPECT_EQ(newest->size, 13u);
	driver_settings_file* oldest = newest->next;
	EXPECT_STREQ(oldest->buffer, "disable_smp true\n");
	EXPECT_EQ(oldest->size, 17u);
	EXPECT_TRUE(oldest->next.Pointer() == NULL);
}


// The second row shows that the count stops before a text that is present, the third that a NULL
// entry ends the list even though the count says 3. An empty text is only skipped: "c 3" behind it
// is still recorded, which gives two records.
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
		// Checks the count again, as a failed expectation does not stop the test and there may be
		// no first record to read.
		if (kCases[i].newestText != NULL && count_records() > 0)
			EXPECT_STREQ(gKernelArgs.driver_settings->buffer, kCases[i].newestText);
	}
}


namespace {

// Longer than the name field of a record, which keeps 31 characters, as the expected records below
// show.
static const char kFortyCharacterName[]
	= "a-settings-file-named-with-40-characters";
static_assert(sizeof(kFortyCharacterName) == 41, "the name has 40 characters");


// A volume with the settings directory "home/config/settings/kernel/drivers";
// returns the directory.
MemoryDirectory*
make_settings_volume(MemoryDirectory** _volume)
{
	MemoryDirectory* volume = memory_tree_directory(NULL, "disk");
	MemoryDirectory* directory = volume;
	static const char* const kPath[]
		= { "home", "config", "settings", "kernel", "drivers" };
	for (size_t i = 0; i < TEST_CASE_COUNT(kPath); i++)
		directory = memory_tree_directory(directory, kPath[i]);
	memory_tree_mount(volume);
	// Gives up the creator's reference once the volume is mounted; the mounted tree keeps the
	// volume, so callers may go on using both pointers without releasing them.
	volume->Release();
	*_volume = volume;
	return directory;
}


// Takes a position noted with debug_log_position() before the call under test, so that only
// messages logged since are compared.
const char*
log_since(size_t position)
{
	return platform_debug_get_log_buffer(NULL) + position;
}

}	// namespace


TEST(DriverSettingsLoading, EveryFileBecomesARecordAtTheHead)
{
	reset_settings();
	MemoryDirectory* volume;
	MemoryDirectory* drivers = make_settings_volume(&volume);
	MemoryFile* kernel = memory_tree_file(drivers, "kernel",
		"multiuser false\n", 16);
	memory_tree_file(drivers, kFortyCharacterName, "x 1", 3);
	memory_tree_file(drivers, "empty", NULL, 0);
	// The read limit makes this file fail with the error in the log below, so it gets no record.
	memory_tree_file(drivers, "short", "0123456789", 10)->SetReadLimit(4);
	memory_tree_file(drivers, "hidden", "h", 1);
	// The name is still listed in the directory, but looking it up fails, which must cost only
	// this one entry.
	memory_tree_make_unlookupable(drivers, "hidden");
	memory_tree_directory(drivers, "sub");
	MemoryFile* last = memory_tree_file(drivers, "last", "last 1", 6);

	ASSERT_EQ(add_safe_mode_settings("safemode true"), STATUS_OK);
	// the texts must be terminated even in memory that was used before
	void* used = kernel_args_malloc(4096, 1);
	ASSERT_TRUE(used != NULL);
	memset(used, 0xff, 4096);
	// Returned to the allocator full of 0xff bytes, so that a record placed there shows a missing
	// terminator.
	kernel_args_free(used);

	size_t logged = debug_log_position();
	stage2_args args = {};
	// The result is a success although three of the seven entries could not be loaded; those
	// appear in the log only.
	EXPECT_EQ(load_driver_settings(&args, volume), STATUS_OK);
	EXPECT_STREQ(log_since(logged),
		"Could not load \"short\" error 80000001\n"
		"Could not load \"hidden\" error 80006003\n"
		"Could not load \"sub\" error 80000001\n");
	ASSERT_EQ(add_safe_mode_settings("disable_smp true"), STATUS_OK);

	// Newest first, so the files come in reverse order, between the safe-mode text added before
	// loading and the one added after it. The long name appears cut to 31 characters.
	static const struct {
		const char* name;
		const char* text;
		uint32 size;
	} kExpected[] = {
		{ "/safemode/", "disable_smp true", 16 },
		{ "last", "last 1", 6 },
		{ "empty", "", 0 },
		{ "a-settings-file-named-with-40-c", "x 1", 3 },
		{ "kernel", "multiuser false\n", 16 },
		{ "/safemode/", "safemode true", 13 },
	};
	driver_settings_file* record = gKernelArgs.driver_settings;
	for (size_t i = 0; i < TEST_CASE_COUNT(kExpected); i++) {
		test_set_context("record %zu", i);
		ASSERT_TRUE(record != NULL);
		EXPECT_STREQ(record->name, kExpected[i].name);
		EXPECT_EQ(record->size, kExpected[i].size);
		ASSERT_TRUE(record->buffer.Pointer() != NULL);
		// Compares one byte more than the size, the terminator. For the empty file that is the
		// only byte compared.
		EXPECT_MEMEQ(record->buffer.Pointer(), kExpected[i].text,
			kExpected[i].size + 1);
		record = record->next;
	}
	test_clear_context();
	EXPECT_TRUE(record == NULL);

	// every file and directory was closed again
	EXPECT_EQ(kernel->References(), 1);
	EXPECT_EQ(last->References(), 1);
	EXPECT_EQ(drivers->References(), 1);
	EXPECT_EQ(volume->References(), 1);
	// Descriptors are given out from the lowest free number, so getting exactly 0 to 63 proves
	// that loading left none open.
	int fds[64];
	for (int i = 0; i < 64; i++) {
		fds[i] = open("/disk/home", O_RDONLY);
		EXPECT_EQ(fds[i], i);
	}
	for (int i = 0; i < 64; i++)
		close(fds[i]);
}


TEST(DriverSettingsLoading, AMissingOrUnusableDirectoryLoadsNothing)
{
	reset_settings();
	stage2_args args = {};
	MemoryDirectory* empty = memory_tree_directory(NULL, "empty");
	// Fails at the first component, as the volume does not have "home" yet.
	EXPECT_EQ(load_driver_settings(&args, empty), STATUS_NO_SUCH_ENTRY);

	MemoryDirectory* kernel = memory_tree_directory(
		memory_tree_directory(memory_tree_directory(
			memory_tree_directory(empty, "home"), "config"), "settings"),
		"kernel");
	// Now the whole path exists, but its last component is a file; that gives the same status as a
	// missing directory.
	memory_tree_file(kernel, "drivers", "not a directory", 15);
	EXPECT_EQ(load_driver_settings(&args, empty), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(load_driver_settings(&args, NULL), STATUS_INVALID_ARGUMENT);

	EXPECT_TRUE(gKernelArgs.driver_settings.Pointer() == NULL);
	EXPECT_EQ(empty->References(), 1);
	// Getting descriptor 0 shows that the failed attempts above left nothing open.
	int fd = open_node(empty, O_RDONLY);
	EXPECT_EQ(fd, 0);
	close(fd);
	empty->Release();
}


// Unlike a missing directory, one without entries gives a success, no record and no message.
TEST(DriverSettingsLoading, AnEmptyDirectoryIsNoFailure)
{
	reset_settings();
	MemoryDirectory* volume;
	make_settings_volume(&volume);
	stage2_args args = {};
	size_t logged = debug_log_position();
	EXPECT_EQ(load_driver_settings(&args, volume), STATUS_OK);
	EXPECT_STREQ(log_since(logged), "");
	EXPECT_TRUE(gKernelArgs.driver_settings.Pointer() == NULL);
}
