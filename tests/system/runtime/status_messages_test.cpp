// The status values, their messages and the strerror() family.

#include <string.h>

#include <system/status.h>

#include "test.h"

namespace {

// Ties a status constant to its number and its text. The number is given both as a bit pattern and
// as a signed value, and the two must describe the same 32 bits: 0x80000001 is -2147483647.
struct NamedValue {
	status_code	value;
	uint32		pattern;
	// The lowest value is written as -2147483647 - 1, because 2147483648 does not fit an int and
	// the literal would get a wider type.
	int32		signedValue;
	const char*	message;
};

// A selection of the values covered by kMessageRuns, plus 0 and -1. The texts are repeated here,
// so a changed message has to be changed in both tables.
const NamedValue kNamedValues[] = {
	{ STATUS_OK, 0x00000000, 0, "No error" },
	{ STATUS_ERROR, 0xffffffff, -1, "General system error" },
	{ STATUS_NO_MEMORY, 0x80000000, -2147483647 - 1, "Out of memory" },
	{ STATUS_IO_ERROR, 0x80000001, -2147483647, "I/O error" },
	{ STATUS_PERMISSION_DENIED, 0x80000002, -2147483646, "Permission denied" },
	{ STATUS_INDEX_OUT_OF_RANGE, 0x80000003, -2147483645,
		"Index not in range for the data set" },
	{ STATUS_BAD_ARGUMENT_TYPE, 0x80000004, -2147483644,
		"Bad argument type passed to function" },
	{ STATUS_INVALID_ARGUMENT, 0x80000005, -2147483643, "Invalid Argument" },
	{ STATUS_MISMATCHED_VALUES, 0x80000006, -2147483642,
		"Mismatched values passed to function" },
	{ STATUS_NAME_NOT_FOUND, 0x80000007, -2147483641, "Name not found" },
	{ STATUS_NAME_IN_USE, 0x80000008, -2147483640, "Name in use" },
	{ STATUS_TIMED_OUT, 0x80000009, -2147483639, "Operation timed out" },
	{ STATUS_INTERRUPTED, 0x8000000a, -2147483638, "Interrupted system call" },
	{ STATUS_CANCELED, 0x8000000c, -2147483636, "Operation canceled" },
	{ STATUS_INIT_FAILED, 0x8000000d, -2147483635, "Initialization failed" },
	{ STATUS_BUSY, 0x8000000e, -2147483634, "Device/File/Resource busy" },
	{ STATUS_NOT_ALLOWED, 0x8000000f, -2147483633, "Operation not allowed" },
	{ STATUS_BAD_DATA, 0x80000010, -2147483632, "Bad data" },
	{ STATUS_BAD_ADDRESS, 0x80001301, -2147478783, "Bad address" },
	{ STATUS_NOT_AN_EXECUTABLE, 0x80001302, -2147478782, "Not an executable" },
	{ STATUS_SYMBOL_NOT_FOUND, 0x80001304, -2147478780, "Symbol not found" },
	{ STATUS_UNKNOWN_EXECUTABLE_FORMAT, 0x80001305, -2147478779,
		"Unknown executable format" },
	{ STATUS_BAD_DESCRIPTOR, 0x80006000, -2147459072, "Bad file descriptor" },
	{ STATUS_ALREADY_EXISTS, 0x80006002, -2147459070,
		"File or Directory already exists" },
	{ STATUS_NO_SUCH_ENTRY, 0x80006003, -2147459069,
		"No such file or directory" },
	{ STATUS_NAME_TOO_LONG, 0x80006004, -2147459068, "File name too long" },
	{ STATUS_NOT_A_DIRECTORY, 0x80006005, -2147459067, "Not a directory" },
	{ STATUS_DIRECTORY_NOT_EMPTY, 0x80006006, -2147459066,
		"Directory not empty" },
	{ STATUS_NO_SPACE, 0x80006007, -2147459065, "No space left on device" },
	{ STATUS_READ_ONLY, 0x80006008, -2147459064, "Read-only file system" },
	{ STATUS_IS_A_DIRECTORY, 0x80006009, -2147459063, "Is a directory" },
	{ STATUS_TOO_MANY_OPEN_FILES, 0x8000600a, -2147459062,
		"Too many open files" },
	{ STATUS_TOO_MANY_LINKS, 0x8000600c, -2147459060,
		"Too many symbolic links" },
	{ STATUS_UNSUPPORTED, 0x8000600e, -2147459058, "Operation not supported" },
	{ STATUS_PARTIAL_READ, 0x80006010, -2147459056, "Data read partially" },
	{ STATUS_PARTIAL_WRITE, 0x80006011, -2147459055, "Data written partially" },
	{ STATUS_VALUE_TOO_LARGE, 0x80007029, -2147454935,
		"Value too large for defined type" },
	{ STATUS_NOT_SUPPORTED, 0x8000702b, -2147454933,
		"Operation not supported" },
};


// Every value with a message besides 0 and -1: consecutive runs, first and
// last value, and one message per value in order.
struct MessageRun {
	uint32		first;
	// Inclusive, so a run holds last - first + 1 messages: 0x80001100 to 0x80001104 makes 5.
	uint32		last;
	// The longest run below has 63 texts. Slots without an initializer are null, and run_length()
	// finds the end of a run by the first of them.
	const char*	messages[64];
};

// Runs must not overlap: expected_message() takes the first one that fits, and the total would
// count a shared value twice. A value without a message ends its run, even when only a single one
// is skipped, as 0x8000a013 is between 0x8000a012 and 0x8000a014.
const MessageRun kMessageRuns[] = {
	{ 0x80000000, 0x80000011, {
		"Out of memory",
		"I/O error",
		"Permission denied",
		"Index not in range for the data set",
		"Bad argument type passed to function",
		"Invalid Argument",
		"Mismatched values passed to function",
		"Name not found",
		"Name in use",
		"Operation timed out",
		"Interrupted system call",
		"Operation would block",
		"Operation canceled",
		"Initialization failed",
		"Device/File/Resource busy",
		"Operation not allowed",
		"Bad data",
		"No, really, don't do that",
	} },
	{ 0x80001000, 0x80001001, {
		"Bad semaphore ID",
		"No more semaphores",
	} },
	{ 0x80001100, 0x80001104, {
		"Bad thread ID",
		"No more threads",
		"Thread is inappropriate state",
		"Operation on invalid team",
		"No more teams",
	} },
	{ 0x80001200, 0x80001201, {
		"Bad port ID",
		"No more ports available",
	} },
	{ 0x80001300, 0x80001306, {
		"Bad image ID",
		"Bad address",
		"Not an executable",
		"Missing library",
		"Symbol not found",
		"Unknown executable format",
		"Unsupported legacy executable",
	} },
	{ 0x80001400, 0x80001400, {
		"Debugger already installed for this team",
	} },
	{ 0x80002000, 0x80002012, {
		"Invalid or unwanted reply",
		"Duplicate reply",
		"Can't send message to self",
		"Bad handler",
		"Already running",
		"Launch failed",
		"Ambiguous app launch",
		"Unknown MIME type",
		"Bad script syntax",
		"Could not resolve a link",
		"File is mistakenly marked as executable",
		"Application could not be found",
		"Application is in the trash",
		"There is no preferred application for this type of file",
		"This file has a preferred app, but it could not be found",
		"Bad sniffer rule",
		"Data is not a message",
		"System shutdown cancelled",
		"System shutting down",
	} },
	{ 0x80004000, 0x80004007, {
		"Stream not found",
		"Server not found",
		"Resource not found",
		"Resource unavailable",
		"Bad subscriber",
		"Subscriber not entered",
		"Buffer not available",
		"Last buffer",
	} },
	{ 0x80004064, 0x80004082, {
		"System failure",
		"Bad media node",
		"Media node busy",
		"Bad media format",
		"Bad buffer",
		"Too many nodes",
		"Too many buffers",
		"Media node already exists",
		"Buffer already exists",
		"Cannot seek",
		"Cannot change run mode",
		"Application already registered",
		"Application not registered",
		"Cannot reclaim buffers",
		"Buffers not reclaimed",
		"Time source stopped",
		"Time source busy",
		"Bad source",
		"Bad destination",
		"Already connected",
		"Not connected",
		"Bad clipping format",
		"Media addon failed",
		"Media addon disabled",
		"Change in progress",
		"Stale change count",
		"Media addon restricted",
		"No handler",
		"Duplicate format",
		"Realtime disabled",
		"Realtime unavailable",
	} },
	{ 0x80004801, 0x80004802, {
		"No translator found",
		"Illegal data",
	} },
	{ 0x80006000, 0x80006011, {
		"Bad file descriptor",
		"No such file or directory",
		"File or Directory already exists",
		"No such file or directory",
		"File name too long",
		"Not a directory",
		"Directory not empty",
		"No space left on device",
		"Read-only file system",
		"Is a directory",
		"Too many open files",
		"Cross-device link",
		"Too many symbolic links",
		"Broken pipe",
		"Operation not supported",
		"Partition too small to contain filesystem",
		"Data read partially",
		"Data written partially",
	} },
	{ 0x80007000, 0x8000703e, {
		"Out of memory",
		"Argument too big",
		"No child process",
		"Resource deadlock",
		"File too large",
		"Too many links",
		"File table overflow",
		"No such device",
		"No record locks available",
		"Function not implemented",
		"Not a tty",
		"Device not accessible",
		"Seek not allowed on file descriptor",
		"No such process",
		"File Position Error",
		"Signal Error",
		"Numerical argument out of range",
		"Range Error",
		"Protocol wrong type for socket",
		"Protocol not supported",
		"Protocol family not supported",
		"Address family not supported by protocol family",
		"Address already in use",
		"Can't assign requested address",
		"Network is down",
		"Network is unreachable",
		"Network dropped connection on reset",
		"Software caused connection abort",
		"Connection reset by peer",
		"Socket is already connected",
		"Socket is not connected",
		"Can't send after socket shutdown",
		"Connection refused",
		"No route to host",
		"Protocol option not available",
		"No buffer space available",
		"Operation now in progress",
		"Operation already in progress",
		"Illegal byte sequence",
		"No message of desired type",
		"Stale file handle",
		"Value too large for defined type",
		"Message too long",
		"Operation not supported",
		"Socket operation on non-socket",
		"Host is down",
		"Bad message",
		"Operation canceled",
		"Destination address required",
		"Reserved",
		"Identifier removed",
		"Reserved",
		"No message available",
		"Reserved",
		"No STREAM resources",
		"Not a STREAM",
		"Not supported",
		"Protocol error",
		"STREAM ioctl() timeout",
		"Text file busy",
		"No such attribute",
		"State not recoverable",
		"Previous owner died",
	} },
	{ 0x80008000, 0x80008007, {
		"No mail daemon",
		"Unknown mail user",
		"Wrong password (mail)",
		"Mail unknown host",
		"Mail access error",
		"Unknown mail field",
		"No mail recipient",
		"Invalid mail",
	} },
	{ 0x80009000, 0x80009000, {
		"No print server",
	} },
	{ 0x8000a000, 0x8000a012, {
		"Invalid device ioctl",
		"No device memory",
		"Bad drive number",
		"No media present",
		"Device unreadable",
		"Device format error",
		"Device timeout",
		"Device recalibrate error",
		"Device seek error",
		"Device ID error",
		"Device read error",
		"Device write error",
		"Device not ready",
		"Device media changed",
		"Device media change requested",
		"Resource conflict",
		"Configuration error",
		"Disabled by user",
		"Drive door open",
	} },
	{ 0x8000a014, 0x8000a015, {
		"Device check-sum error",
		"Device stalled",
	} },
	{ 0x8000a018, 0x8000a01e, {
		"Device data overrun",
		"Device data underrun",
		"Device FIFO overrun",
		"Device FIFO underrun",
		"Device pending",
		"Multiple device errors",
		"Device too late",
	} },
};

// The 213 messages of the runs plus those of 0 and -1. One test reaches this number by walking the
// table, another by counting what error_description() finds, so adding a message means changing
// both the table and this number.
const int kExpectedEntryCount = 215;


size_t
run_length(const MessageRun& run)
{
	size_t length = 0;
	// The bound has to be tested first, as a run that fills its array has no null slot to stop at.
	while (length < TEST_CASE_COUNT(run.messages)
		&& run.messages[length] != NULL)
		length++;
	return length;
}


// The expected message of a value, or null when it has none.
const char*
expected_message(status_code value)
{
	if (value == 0)
		return "No error";
	// As a pattern this is 0xffffffff, which lies beyond the last run and therefore needs its own
	// case.
	if (value == -1)
		return "General system error";
	for (const MessageRun& run : kMessageRuns) {
		// The run bounds are unsigned, and so is the offset into the messages. 0x8000a015 falls
		// into the run starting at 0x8000a014 and picks index 1, "Device stalled".
		uint32 pattern = (uint32)value;
		if (pattern >= run.first && pattern <= run.last)
			return run.messages[pattern - run.first];
	}
	// Reached by values before, between and after the runs, and by positive ones. Callers rely on
	// null to mean that there is no entry.
	return NULL;
}

}	// namespace


// Checks the constants by name, where the tests on kMessageRuns work with bare numbers. A constant
// that moved to another value with a message of its own would go unnoticed there.
TEST(StatusValues, NamedValuesHaveTheirNumbersAndMessages)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kNamedValues); i++) {
		const NamedValue& entry = kNamedValues[i];
		test_set_context("named value %#x", entry.pattern);
		EXPECT_EQ((uint32)entry.value, entry.pattern);
		// Compared without a cast, so the constant must also be negative as a status_code and not
		// just have the right bits.
		EXPECT_EQ(entry.value, entry.signedValue);
		EXPECT_STREQ(error_description(entry.value), entry.message);
		EXPECT_STREQ(strerror(entry.value), entry.message);
	}
	test_clear_context();
	// Both have the text "Operation not supported", so only their numbers, 0x8000600e and
	// 0x8000702b, tell them apart.
	EXPECT_NE(STATUS_UNSUPPORTED, STATUS_NOT_SUPPORTED);
}


// Goes from the table to the functions: for each value in a run, error_description(), strerror()
// and strerror_r() must give the same text. The opposite direction, that no further value has a
// message, is left to NoOtherValueHasAnEntry.
TEST(StatusMessages, EveryEntryHasItsText)
{
	// Starts with the entries of 0 and -1, which are in no run and are checked after the loop.
	int total = 2;
	for (size_t i = 0; i < TEST_CASE_COUNT(kMessageRuns); i++) {
		const MessageRun& run = kMessageRuns[i];
		test_set_context("run %#x", run.first);
		// Must hold before the loop below uses the bounds to index the messages. With a text
		// missing, the texts after it would be compared with the wrong values and the last one
		// would be null; with bounds that are too wide, the index could leave the array.
		ASSERT_EQ(run_length(run), (size_t)(run.last - run.first + 1));
		for (uint32 pattern = run.first; pattern <= run.last; pattern++) {
			test_set_context("value %#x", pattern);
			const char* message = run.messages[pattern - run.first];
			EXPECT_STREQ(error_description((status_code)pattern), message);
			EXPECT_STREQ(strerror((status_code)pattern), message);
			// Longer than any text in the table, so strerror_r() has no reason to truncate here.
			// Truncation has its own test.
			char buffer[128];
			EXPECT_EQ(strerror_r((status_code)pattern, buffer, sizeof(buffer)),
				STATUS_OK);
			EXPECT_STREQ(buffer, message);
			total++;
		}
	}
	test_clear_context();
	EXPECT_EQ(total, kExpectedEntryCount);
	EXPECT_STREQ(error_description(STATUS_OK), "No error");
	EXPECT_STREQ(error_description(STATUS_ERROR), "General system error");
}


TEST(StatusMessages, NoOtherValueHasAnEntry)
{
	// Every range, a little beyond the last base, and around zero.
	int found = 0;
	// Covers 0x10101 values, from the first run to 0x100 past 0x80010000. The 213 entries of the
	// runs must turn up here.
	for (uint32 pattern = 0x80000000; pattern <= 0x80010100; pattern++) {
		status_code value = (status_code)pattern;
		const char* message = error_description(value);
		if (message != NULL)
			found++;
		// Only the presence of a message is compared, as the texts are checked in
		// EveryEntryHasItsText. When the two sides disagree, one of them is null, so the
		// comparison inside is bound to fail and reports the value along with the text. The
		// context is set just for those values, not for the tens of thousands that agree.
		if ((message == NULL) != (expected_message(value) == NULL)) {
			test_set_context("value %#x", pattern);
			EXPECT_STREQ(message, expected_message(value));
		}
	}
	// Adds the two entries of 0 and -1. Its patterns, 0xfffff000 and up and then 0 to 0x1000, do
	// not meet those of the first loop, so nothing is counted twice.
	for (status_code value = -0x1000; value <= 0x1000; value++) {
		const char* message = error_description(value);
		if (message != NULL)
			found++;
		if ((message == NULL) != (expected_message(value) == NULL)) {
			test_set_context("value %d", value);
			EXPECT_STREQ(message, expected_message(value));
		}
	}
	test_clear_context();
	// The comparisons above would also accept a value that is missing from both the table and the
	// runtime. The count catches that: 213 from the first loop and 2 from the second.
	EXPECT_EQ(found, kExpectedEntryCount);
	// Two samples from outside both scanned ranges, the largest positive value and a negative one
	// well below -0x1000.
	EXPECT_TRUE(error_description(INT32_MAX) == NULL);
	EXPECT_TRUE(error_description(-0x10000) == NULL);
}


// Where error_description() returns null, strerror() still has to build a text from the range of
// the value and its number. Nonnegative values other than 0 give "No Error" with the number,
// unlike the plain "No error" of 0.
TEST(StatusMessages, ValuesWithoutEntryAreDescribedByTheirRange)
{
	static const struct {
		// The text shows the same bits as a signed decimal: 0x80000012 is -2147483648 + 18 =
		// -2147483630.
		uint32		pattern;
		// The cases sit at the edges: right after a run, in the gaps between runs, and on both
		// sides of a change of range. 0x80003fff is still Interface and 0x80004008 is Media;
		// 0x8000fffe is the last Device error and 0x8000ffff the first Application error, a group
		// that reaches up to -2.
		const char*	text;
	} kCases[] = {
		{ 0x80000012, "Unknown General Error (-2147483630)" },
		{ 0x80001002, "Unknown OS Error (-2147479550)" },
		{ 0x80001105, "Unknown OS Error (-2147479291)" },
		{ 0x80001fff, "Unknown OS Error (-2147475457)" },
		{ 0x80002013, "Unknown App Error (-2147475437)" },
		{ 0x80003000, "Unknown Interface Error (-2147471360)" },
		{ 0x80003fff, "Unknown Interface Error (-2147467265)" },
		{ 0x80004008, "Unknown Media Error (-2147467256)" },
		{ 0x80004063, "Unknown Media Error (-2147467165)" },
		{ 0x80004800, "Unknown Translation Error (-2147465216)" },
		{ 0x80004803, "Unknown Translation Error (-2147465213)" },
		{ 0x80005000, "Unknown Midi Error (-2147463168)" },
		{ 0x80006012, "Unknown Storage Error (-2147459054)" },
		{ 0x8000703f, "Unknown POSIX Error (-2147454913)" },
		{ 0x80008008, "Unknown Mail Error (-2147450872)" },
		{ 0x80009001, "Unknown Print Error (-2147446783)" },
		{ 0x8000a013, "Unknown Device Error (-2147442669)" },
		{ 0x8000a016, "Unknown Device Error (-2147442666)" },
		{ 0x8000fffe, "Unknown Device Error (-2147418114)" },
		{ 0x8000ffff, "Unknown Application Error (-2147418113)" },
		{ 0x80010000, "Unknown Application Error (-2147418112)" },
		{ 0xfffffffe, "Unknown Application Error (-2)" },
		{ 5, "No Error (5)" },
		{ 1, "No Error (1)" },
		{ 0x7fffffff, "No Error (2147483647)" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("value %#x", kCases[i].pattern);
		status_code value = (status_code)kCases[i].pattern;
		// Makes sure the case really tests the fallback. If the value were given a message,
		// strerror() would return that one instead.
		EXPECT_TRUE(error_description(value) == NULL);
		EXPECT_STREQ(strerror(value), kCases[i].text);
		// The null locale must lead to the same text as strerror().
		EXPECT_STREQ(strerror_l(value, NULL), kCases[i].text);
	}
	test_clear_context();
}


// Covers messages used by more than one value, and the storage behind the pointers that strerror()
// returns.
TEST(StatusMessages, SharedTextsAndTheStaticBuffer)
{
	// 0x80006001 and STATUS_NO_SUCH_ENTRY, 0x80006003, are different values with one text, so a
	// message cannot be mapped back to a single status.
	EXPECT_STREQ(strerror((status_code)0x80006001),
		"No such file or directory");
	EXPECT_STREQ(strerror(STATUS_NO_SUCH_ENTRY), "No such file or directory");
	EXPECT_STREQ(strerror(STATUS_UNSUPPORTED), "Operation not supported");
	EXPECT_STREQ(strerror(STATUS_NOT_SUPPORTED), "Operation not supported");
	EXPECT_STREQ(strerror(STATUS_POSIX_BASE), "Out of memory");
	EXPECT_STREQ(strerror(STATUS_NO_MEMORY), "Out of memory");
	EXPECT_STREQ(strerror_l(STATUS_IO_ERROR, NULL), "I/O error");

	// Messages of their own are not copied into the buffer; unknown values
	// overwrite each other there.
	char* first = strerror(6);
	char* second = strerror(STATUS_MIDI_BASE);
	// Both calls return the same storage, so the text for 6 is gone once the second call returns.
	// A caller that wants to keep the text of an unknown value has to copy it before asking for
	// another one.
	EXPECT_TRUE(first == second);
	EXPECT_STREQ(first, "Unknown Midi Error (-2147463168)");
	// This call has to come between the two checks of the Midi text. If known messages went
	// through the buffer as well, "Bad data" would have replaced that text by the next line.
	EXPECT_STREQ(strerror(STATUS_BAD_DATA), "Bad data");
	EXPECT_STREQ(second, "Unknown Midi Error (-2147463168)");
}


// The size counts the terminator, so at most size - 1 characters are copied. A shortened text is
// still a success and returns STATUS_OK.
TEST(StatusMessages, StrerrorRCopiesWithTruncation)
{
	static const struct {
		status_code	value;
		// "I/O error" has 9 characters: size 10 holds it whole, size 9 loses the last letter, and
		// size 1 leaves room for the terminator alone.
		size_t		size;
		const char*	text;
	} kCases[] = {
		{ STATUS_IO_ERROR, 4, "I/O" },
		{ STATUS_IO_ERROR, 9, "I/O erro" },
		{ STATUS_IO_ERROR, 10, "I/O error" },
		{ STATUS_IO_ERROR, 1, "" },
		{ STATUS_OK, 64, "No error" },
		{ STATUS_ERROR, 8, "General" },
		{ STATUS_NOT_SUPPORTED, 64, "Operation not supported" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		// One guard byte in front, up to 64 bytes for the text, and one guard byte behind it: 1 +
		// 64 + 1.
		char buffer[66];
		memset(buffer, 'x', sizeof(buffer));
		// Starting at the second byte leaves buffer[0] as the front guard.
		EXPECT_EQ(strerror_r(kCases[i].value, buffer + 1, kCases[i].size),
			STATUS_OK);
		EXPECT_STREQ(buffer + 1, kCases[i].text);
		EXPECT_EQ(buffer[0], 'x');
		// The first byte past the given size. For size 64 this is index 65, the last of the
		// buffer; for smaller sizes it detects a write that ignores the limit.
		EXPECT_EQ(buffer[1 + kCases[i].size], 'x');
	}
	test_clear_context();

	char untouched[8];
	memset(untouched, 'x', sizeof(untouched));
	// With no room even for a terminator nothing may be written, yet the call succeeds.
	EXPECT_EQ(strerror_r(STATUS_IO_ERROR, untouched, 0), STATUS_OK);
	// Compared as memory, because the array has no terminator that a string comparison could stop
	// at.
	EXPECT_MEMEQ(untouched, "xxxxxxxx", 8);
}


// Unlike strerror(), which describes such values by their range, strerror_r() refuses them and
// leaves the buffer alone.
TEST(StatusMessages, StrerrorRRejectsValuesWithoutEntry)
{
	static const status_code kValues[] = {
		STATUS_INTERFACE_BASE, (status_code)0x80000012, 5, -2,
		STATUS_APPLICATION_BASE,
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kValues); i++) {
		test_set_context("value %d", kValues[i]);
		char buffer[32];
		memset(buffer, 'x', sizeof(buffer));
		EXPECT_EQ(strerror_r(kValues[i], buffer, sizeof(buffer)),
			STATUS_INVALID_ARGUMENT);
		// Includes the first byte: not even an empty string is stored on failure, so a caller must
		// look at the result before reading the buffer.
		EXPECT_MEMEQ(buffer, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 32);
	}
	test_clear_context();
	// The value has a message, so it is the null buffer with a size other than 0 that is refused.
	EXPECT_EQ(strerror_r(STATUS_IO_ERROR, NULL, 8), STATUS_INVALID_ARGUMENT);
}
