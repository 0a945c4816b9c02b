// Settings texts come from disks: the parser is run on thousands of mutated
// texts placed right before an inaccessible page, so that a read beyond the
// terminator crashes. Every accepted text must give a tree that lies inside
// the text, nests at most as deep as allowed, reads back the same after
// being written out again, and unloads.
//
// The cases run in a child process that reports each case number before
// parsing it, so a crash or an endless loop (ended by an alarm) is reported
// with the input that caused it. Case i is rebuilt from i alone.

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/driver_settings.h>
#include <boot/driver_settings_parser.h>
#include <boot/heap.h>
#include <boot/string_buffer.h>
#include <host/process.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// Each input is built in a buffer of at most 48 KB, so repeated insertions cannot make a case grow
// without limit. The canary bytes fill the space in front of the text to catch writes there, while
// reads past its end are caught by the inaccessible page. The watchdog covers all 6000 cases
// together, not a single one.
const int32 kCaseCount = 6000;
const size_t kMaxInputSize = 48 * 1024;
const size_t kCanarySize = 256;
const uint8 kCanary = 0xa5;
const unsigned kWatchdogSeconds = 120;

// make_input() uses these unchanged as cases 0 to 6 and as the base of every later case. The "p0"
// text nests eight blocks, the deepest the parser takes, so one more opening brace inside goes
// over the limit. The empty text is case 6.
const char* const kSeeds[] = {
	"# comment\n"
	"disable_smp true\n"
	"sample_option 1024 768 32; other=1\n"
	"BlockedEntries {\n"
	"    system/add-ons/kernel/drivers/bin/usb_disk\n"
	"}\n",
	"safemode true\n4gb_memory_limit true\n"
	"BlockedEntries {\nadd-ons/a\nadd-ons/b\n}\n"
	"EntryBlacklist {\nadd-ons/a\nadd-ons/b\n}\n",
	"a b c\nd=e=f\ng x y=z; h 'two words' \"it's\" two\\ words\n",
	"device {\n\tname 'disk 0'\n\tmode { width 1024; height 768 }\n}\n"
	"# trailing comment",
	"p0 { p1 { p2 { p3 { p4 { p5 { p6 { p7 { p8 } } } } } } } }",
	"key = 'value with \\' quote' \\\\ next\r\nother \"multi\nline\"\n",
	"",
};

// The equals sign is listed twice and so is drawn twice as often as the others. Callers draw from
// sizeof - 1 entries, which leaves out the literal's terminator.
const char kSpecialCharacters[] = "'\"\\{}#;= \t\n\r=\x80\xff";

// A small generator with its whole state in one field, so a case number used as seed gives the
// same sequence in the child and in the parent.
struct Random {
	uint64 state;

	// The added 1 keeps seed 0 from giving state 0, from which the shifts and exclusive ors in
	// Next() would never get away.
	explicit Random(uint64 seed) : state(seed * 0x9e3779b97f4a7c15ULL + 1) {}

	uint32 Next()
	{
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		return (uint32)(state >> 16);
	}

	// The limit must not be 0, as it is the divisor; callers pass length + 1 or check for an empty
	// input first.
	uint32 Below(uint32 limit) { return Next() % limit; }
};

// Input bytes of one case; they may hold NUL bytes anywhere, and one more
// follows them.
struct Input {
	char bytes[kMaxInputSize + 1];
	size_t length;

	// Expects at <= length and data that is not part of bytes, because the tail is shifted before
	// the copy. What does not fit is dropped: with 10 bytes of room, a 64-byte piece adds its
	// first 10. The terminator is not moved along, so make_input() sets it again at the end.
	void Insert(size_t at, const char* data, size_t size)
	{
		if (size > kMaxInputSize - length)
			size = kMaxInputSize - length;
		memmove(bytes + at + size, bytes + at, length - at);
		memcpy(bytes + at, data, size);
		length += size;
	}

	void Insert(size_t at, char c, size_t count)
	{
		if (count > kMaxInputSize - length)
			count = kMaxInputSize - length;
		memmove(bytes + at + count, bytes + at, length - at);
		memset(bytes + at, c, count);
		length += count;
	}

	// Expects at + size <= length; otherwise the unsigned count of bytes to move would wrap
	// around.
	void Remove(size_t at, size_t size)
	{
		memmove(bytes + at, bytes + at + size, length - at - size);
		length -= size;
	}
};


void
mutate(Input& input, Random& random)
{
	// The position may equal the length, so that insertions can also append. The cases that change
	// or remove an existing byte therefore check at < length first.
	size_t at = random.Below(input.length + 1);
	switch (random.Below(12)) {
		case 0:
			if (at < input.length)
				input.bytes[at] ^= 1 << random.Below(8);
			break;
		case 1:
			if (at < input.length) {
				input.bytes[at] = kSpecialCharacters[
					random.Below(sizeof(kSpecialCharacters) - 1)];
			}
			break;
		case 2:
			input.Insert(at, kSpecialCharacters[
				random.Below(sizeof(kSpecialCharacters) - 1)], 1);
			break;
		case 3:
			input.Insert(at, (char)random.Below(256), 1);
			break;
		case 4:
			if (at < input.length)
				input.Remove(at, 1 + random.Below(input.length - at));
			break;
		case 5:
		{
			// repeats a piece many times: long value lists, many
			// parameters, deep or unbalanced blocks
			if (input.length == 0)
				break;
			size_t from = random.Below(input.length);
			// The piece is at least one byte and ends inside the input: with 100 bytes and from =
			// 90 it has 1 to 10 bytes, with from = 10 it has 1 to 64.
			size_t size = 1 + random.Below(
				input.length - from < 64 ? input.length - from : 64);
			char piece[64];
			// The piece is copied out first because every Insert() below shifts the bytes it came
			// from.
			memcpy(piece, input.bytes + from, size);
			for (uint32 count = 1 + random.Below(300); count > 0; count--)
				input.Insert(at, piece, size);
			break;
		}
		case 6:
		{
			// Up to twelve openings in a row can pass the limit of eight nested blocks, and the
			// closing pieces leave blocks unbalanced.
			static const char* const kNesting[] = { "x { ", "{", "}", " }" };
			const char* piece = kNesting[random.Below(4)];
			for (uint32 count = 1 + random.Below(12); count > 0; count--)
				input.Insert(at, piece, strlen(piece));
			break;
		}
		case 7:
			input.Insert(at, random.Below(2) != 0 ? '\'' : '"', 1);
			break;
		case 8:
			// Ignores the chosen position: a backslash at the very end escapes nothing but the
			// terminator, which would lead a careless parser past the end of the text.
			input.Insert(input.length, '\\', 1);
			break;
		case 9:
			// Ends the text early for the parser, while the bytes behind it stay in the buffer.
			input.Insert(at, '\0', 1);
			break;
		case 10:
			input.Insert(at, 'w', 1000 + random.Below(30000));
			break;
		case 11:
			input.Insert(at, ';', 1 + random.Below(3));
			break;
	}
}


// Case numbers below the number of seeds are the seeds themselves.
void
make_input(int32 index, Input& input)
{
	const int32 seedCount = TEST_CASE_COUNT(kSeeds);
	Random random(index);
	// The base is drawn only for mutated cases, and from the same generator as the mutations, so
	// the index alone determines everything.
	const char* seed = kSeeds[index < seedCount ? index
		: random.Below(seedCount)];
	input.length = 0;
	input.Insert(0, seed, strlen(seed));
	input.bytes[input.length] = '\0';
	if (index < seedCount)
		return;
	// One to eight mutations are stacked, each working on the result of the one before.
	for (uint32 count = 1 + random.Below(8); count > 0; count--)
		mutate(input, random);
	input.bytes[input.length] = '\0';
}


// Memory whose last byte lies right before a page that cannot be touched.
char*
map_guarded_area(size_t size)
{
	// One page more than the size needs, to become the guard. With 4096-byte pages, the 49409
	// bytes run_cases() asks for round up to 53248, and 57344 are mapped.
	size_t mapped = ROUNDUP(size, kPageSize) + kPageSize;
	char* base = (char*)host_mmap(NULL, mapped,
		HOST_PROT_READ | HOST_PROT_WRITE, HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS,
		-1, 0);
	if (base == HOST_MAP_FAILED)
		return NULL;
	char* guard = base + mapped - kPageSize;
	// Maps the last page again at its fixed address without any access rights, so that touching it
	// faults.
	if (host_mmap(guard, kPageSize, 0,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
		!= guard) {
		return NULL;
	}
	// The result is the address just behind the usable memory, not its start; check_input() counts
	// back from it.
	return guard;
}


// A string that starts inside the text and ends at or before its
// terminator.
bool
lies_within(const char* string, const char* text, const char* terminator)
{
	// A string may start at the terminator itself, which makes it empty. The search for its end is
	// limited to the text, so the check does not read beyond it either.
	return string != NULL && string >= text && string <= terminator
		&& memchr(string, '\0', terminator - string + 1) != NULL;
}


// Checks counts and pointers before following them, so that a damaged tree gives false instead of
// a crash. Top-level parameters are level 0 and those inside eight blocks level 8. The level
// matters only when there are parameters, as the recursion also visits the empty lists of leaves.
bool
walk_in_text(const driver_parameter* parameters, int32 count, int32 level,
	const char* text, const char* terminator)
{
	if (count < 0 || (count > 0 && parameters == NULL)
		|| (count > 0 && level > MAX_DRIVER_SETTINGS_LEVEL)) {
		return false;
	}
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		if (!lies_within(parameter.name, text, terminator)
			|| parameter.value_count < 0
			|| (parameter.value_count > 0 && parameter.values == NULL)) {
			return false;
		}
		for (int32 j = 0; j < parameter.value_count; j++) {
			if (!lies_within(parameter.values[j], text, terminator))
				return false;
		}
		if (!walk_in_text(parameter.parameters, parameter.parameter_count,
				level + 1, text, terminator)) {
			return false;
		}
	}
	return true;
}


bool
same_trees(const driver_parameter* a, int32 aCount, const driver_parameter* b,
	int32 bCount)
{
	// Equal counts are settled first, here and for the values, so that one index is valid in both
	// arrays.
	if (aCount != bCount)
		return false;
	for (int32 i = 0; i < aCount; i++) {
		if (strcmp(a[i].name, b[i].name) != 0
			|| a[i].value_count != b[i].value_count) {
			return false;
		}
		for (int32 j = 0; j < a[i].value_count; j++) {
			if (strcmp(a[i].values[j], b[i].values[j]) != 0)
				return false;
		}
		if (!same_trees(a[i].parameters, a[i].parameter_count,
				b[i].parameters, b[i].parameter_count)) {
			return false;
		}
	}
	return true;
}


bool
write_word(StringBuffer& text, const char* word)
{
	if (word[0] == '\0')
		return text.Append("''");
	for (; *word != '\0'; word++) {
		// The cast is needed because isspace() is undefined for negative values, which bytes such
		// as 0x80 have where char is signed.
		if ((isspace((unsigned char)*word) || strchr(";\\\"'=#{}", *word))
			&& !text.Append('\\')) {
			return false;
		}
		if (!text.Append(*word))
			return false;
	}
	return true;
}


// Writes a tree out as settings text, every word escaped.
bool
write_tree(StringBuffer& text, const driver_parameter* parameters,
	int32 count)
{
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		if (!write_word(text, parameter.name))
			return false;
		for (int32 j = 0; j < parameter.value_count; j++) {
			if (!text.Append(' ') || !write_word(text, parameter.values[j]))
				return false;
		}
		// The closing brace stands on its own, behind the line feed of the last nested parameter;
		// directly behind a word it would be read as part of that word. An empty block is not
		// written, as the tree does not tell it from no block.
		if (parameter.parameter_count > 0
			&& (!text.Append(" {\n")
				|| !write_tree(text, parameter.parameters,
					parameter.parameter_count)
				|| !text.Append('}'))) {
			return false;
		}
		if (!text.Append('\n'))
			return false;
	}
	return true;
}


// These are the statuses the grammar gives: open quotes or escapes, unbalanced blocks, and blocks
// nested too deeply. Anything else, even on a broken text, counts as a problem.
bool
is_parse_failure(status_code status)
{
	return status == STATUS_BAD_DATA || status == STATUS_ERROR
		|| status == STATUS_TOO_MANY_LINKS;
}


// Each case adds to exactly one of the counters; run_cases() also raises failed for problems that
// belong to the run as a whole.
struct Tally {
	int32 accepted;
	int32 rejected;
	int32 failed;
};


// Checks one input; the text at the guarded end is parsed in place, the
// same bytes once more through a handle.
void
check_input(int32 index, const Input& input, char* guard, Tally& tally)
{
	// Puts the terminator on the last accessible byte: for 10 bytes the text starts at guard - 11
	// and its terminator is at guard - 1.
	char* text = guard - input.length - 1;
	// Written anew for each case, since the start of the text moves with its length. The area has
	// room for the canary even in front of the longest input.
	memset(text - kCanarySize, kCanary, kCanarySize);
	memcpy(text, input.bytes, input.length);
	text[input.length] = '\0';

	driver_settings settings;
	status_code status = parse_driver_settings_text(text, &settings);

	bool canaryIntact = true;
	for (size_t i = 1; i <= kCanarySize; i++)
		canaryIntact &= (uint8)text[-(ssize_t)i] == kCanary;

	const char* problem = NULL;
	// Input bytes are still unparsed here, because the parse in place worked on the copy at the
	// guard.
	void* handle = parse_driver_settings_string(input.bytes);
	if (!canaryIntact)
		problem = "wrote in front of the text";
	else if (status != STATUS_OK && !is_parse_failure(status))
		problem = "failed with an unexpected status";
	else if ((status == STATUS_OK) != (handle != NULL))
		problem = "the handle disagrees with the parse in place";
	else if (status == STATUS_OK) {
		const driver_settings* handleSettings = get_driver_settings(handle);
		StringBuffer written;
		// Stays NULL when an earlier check in the chain fails; unloading NULL below is refused
		// without harm.
		void* reread = NULL;
		// The order matters: only after the strings are known to end inside the text may the later
		// checks compare and write them.
		if (!walk_in_text(settings.parameters, settings.parameter_count, 0,
				text, text + input.length))
			problem = "gave a tree outside the text";
		else if (!same_trees(settings.parameters, settings.parameter_count,
				handleSettings->parameters, handleSettings->parameter_count))
			problem = "the handle's tree differs";
		else if (!write_tree(written, settings.parameters,
				settings.parameter_count)
			|| (reread = parse_driver_settings_string(written.String()))
				== NULL)
			problem = "its tree written out does not parse";
		else if (!same_trees(settings.parameters, settings.parameter_count,
				get_driver_settings(reread)->parameters,
				get_driver_settings(reread)->parameter_count))
			problem = "its tree written out reads back differently";
		unload_driver_settings(reread);
	} else if (settings.parameter_count != 0 || settings.parameters != NULL)
		problem = "a failure left a tree";

	// Runs for failures too, where the tree must be empty. It comes after the comparisons, which
	// still need the parameters.
	free_driver_parameters(settings.parameters, settings.parameter_count);
	if (handle != NULL && unload_driver_settings(handle) != STATUS_OK)
		problem = "the handle does not unload";

	if (problem != NULL) {
		tally.failed++;
		test_fail(__FILE__, __LINE__, "case %d (%zu bytes, status %#x): %s",
			(int)index, input.length, (unsigned)status, problem);
	} else if (status == STATUS_OK)
		tally.accepted++;
	else
		tally.rejected++;
}


// Runs every case in this (child) process; the result is the exit code.
int
run_cases(int progressFd)
{
	// Static, because more than 48 KB would weigh heavily on the stack.
	static Input sInput;
	char* guard = map_guarded_area(kMaxInputSize + 1 + kCanarySize);
	if (guard == NULL) {
		test_fail(__FILE__, __LINE__, "cannot map the guarded area");
		return 1;
	}

	// Compared after the last case, so that memory left behind by any of them, accepted or
	// rejected, shows up as a difference.
	int available = heap_available();
	Tally tally = {};
	for (int32 index = 0; index < kCaseCount; index++) {
		// Sent before the case runs, so that the last number the parent receives names the case
		// that was running when the process ended.
		host_write_all(progressFd, &index, sizeof(index));
		make_input(index, sInput);
		check_input(index, sInput, guard, tally);
	}
	host_close(progressFd);

	if (heap_available() != available) {
		test_fail(__FILE__, __LINE__, "the heap lost %d bytes",
			available - heap_available());
		tally.failed++;
	}
	// the mutations must reach both outcomes to mean anything
	if (tally.accepted < kCaseCount / 10 || tally.rejected < kCaseCount / 10) {
		test_fail(__FILE__, __LINE__, "%d accepted and %d rejected texts",
			(int)tally.accepted, (int)tally.rejected);
		tally.failed++;
	}
	// Failures counted in the child do not reach the parent's memory, only this exit code does.
	return tally.failed == 0 ? 0 : 1;
}


void
print_input(int32 index)
{
	static Input sInput;
	make_input(index, sInput);
	char line[600];
	size_t used = 0;
	// Leaves room for one more escape of four characters and the terminator. A backslash in the
	// input is itself written as \x5c, so that it cannot be taken for the start of an escape.
	for (size_t i = 0; i < sInput.length && used + 5 < sizeof(line); i++) {
		unsigned char c = sInput.bytes[i];
		if (c >= 0x20 && c < 0x7f && c != '\\')
			line[used++] = c;
		else
			used += snprintf(line + used, sizeof(line) - used, "\\x%02x", c);
	}
	line[used] = '\0';
	char message[700];
	snprintf(message, sizeof(message), "    input of case %d: \"%s\"%s\n",
		(int)index, line, used + 5 >= sizeof(line) ? "..." : "");
	host_write_string(HOST_STDOUT, message);
}

}	// namespace


TEST(DriverSettingsFuzz, MutatedTextsStayInsideTheirBuffer)
{
	// Done before the fork, so that the child starts with a heap that is set up.
	ensure_heap();

	int fds[2];
	ASSERT_EQ(host_pipe(fds), 0);
	int pid = host_fork();
	if (pid == 0) {
		host_close(fds[0]);
		host_alarm(kWatchdogSeconds);
		host_exit(run_cases(fds[1]));
	}
	// The parent must give up its own copy of the writing end, or the loop below would never see
	// the pipe end after the child is gone.
	host_close(fds[1]);

	int32 lastCase = -1;
	int32 index;
	// Reading until the end before waiting also keeps the pipe drained, so the child cannot block
	// on a full one.
	while (host_read(fds[0], &index, sizeof(index)) == sizeof(index))
		lastCase = index;
	host_close(fds[0]);

	int exitCode = -1;
	host_wait(pid, &exitCode);
	// Exit codes above 128 stand for 128 plus a signal number, and 14 is the alarm's, so this is
	// the watchdog and not a crash.
	if (exitCode == 128 + 14) {
		test_fail(__FILE__, __LINE__, "case %d did not end within %u seconds",
			(int)lastCase, kWatchdogSeconds);
		print_input(lastCase);
	} else if (exitCode > 128) {
		test_fail(__FILE__, __LINE__, "case %d ended the process by signal %d",
			(int)lastCase, exitCode - 128);
		print_input(lastCase);
	} else
		EXPECT_EQ(exitCode, 0);
	// Catches a child that stopped early without a signal: the last number must be 5999.
	EXPECT_EQ(lastCase, kCaseCount - 1);
}
