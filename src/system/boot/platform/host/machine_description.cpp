// The simulated machine of --machine.

#include "machine_description.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/kernel_args.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_platform.h"
#include "process.h"

// The machine without --machine: no video modes, no current one (-1), one processor and all four
// features off.
HostMachine gHostMachine = { { {}, 0, -1 }, { 1, false, false, false, false } };

namespace {

const size_t kMaxDescriptionSize = 65536;
const size_t kMaxLineLength = 255;

// One line of the description, cut up in place: the fields point into text, so a copy of the
// struct would still refer to the original's characters.
struct Line {
	char text[kMaxLineLength + 1];
	const char* fields[4];
	int32 count;
};


// Splits at spaces and tabs; false for more fields than any key takes.
bool
split_fields(Line& line)
{
	line.count = 0;
	char* c = line.text;
	for (;;) {
		while (*c == ' ' || *c == '\t')
			c++;
		if (*c == '\0')
			return true;
		// A fifth field is refused before it could be stored; four are enough for "video-mode
		// 1024x768 32 current".
		if (line.count == 4)
			return false;
		line.fields[line.count++] = c;
		while (*c != '\0' && *c != ' ' && *c != '\t')
			c++;
		if (*c != '\0')
			*c++ = '\0';
	}
}


bool
parse_number(const char* text, uint32 minimum, uint32 maximum,
	uint32* _value, char end = '\0', const char** _end = NULL)
{
	// Asks for a digit first, because strtoul would also take leading spaces and a sign.
	if (text[0] < '0' || text[0] > '9')
		return false;
	char* stop;
	unsigned long value = strtoul(text, &stop, 10);
	// The number has to stop exactly at the expected character. For "1024x768" with 'x', the value
	// is 1024 and _end points to "768".
	if (*stop != end || value < minimum || value > maximum)
		return false;
	*_value = value;
	if (_end != NULL)
		*_end = stop + 1;
	return true;
}


bool
parse_flag(const char* text, bool* _value)
{
	if (strcmp(text, "yes") != 0 && strcmp(text, "no") != 0)
		return false;
	*_value = strcmp(text, "yes") == 0;
	return true;
}


const char*
parse_video_mode(const Line& line, HostMachine& machine)
{
	machine_video_modes& modes = machine.videoModes;
	if (line.count < 3 || line.count > 4)
		return "video-mode takes WIDTHxHEIGHT BITS [current]";
	if (modes.count == MACHINE_MAX_VIDEO_MODES)
		return "more than 64 video modes";
	// Filled in place, but it counts only once modes.count is raised at the end, so a refused line
	// adds no mode.
	machine_video_mode& mode = modes.modes[modes.count];
	const char* height;
	if (!parse_number(line.fields[1], 1, 65535, &mode.width, 'x', &height)
		|| !parse_number(height, 1, 65535, &mode.height)
		|| !parse_number(line.fields[2], 1, 64, &mode.bitsPerPixel)) {
		return "video-mode takes WIDTHxHEIGHT BITS [current], numbers from 1";
	}
	if (line.count == 4) {
		if (strcmp(line.fields[3], "current") != 0)
			return "video-mode takes WIDTHxHEIGHT BITS [current]";
		// The index of the mode being added; if several lines say "current", the last one wins.
		modes.current = modes.count;
	}
	mode.number = modes.count++;
	return NULL;
}


// What is wrong with the line, or null.
const char*
parse_line(Line& line, HostMachine& machine)
{
	const char* start = line.text + strspn(line.text, " \t");
	// Checked before the split, as a comment may have any number of words. A # further along a
	// line is an ordinary character.
	if (*start == '#')
		return NULL;
	if (!split_fields(line))
		return "too many values";
	if (line.count == 0)
		return NULL;
	const char* key = line.fields[0];
	if (strcmp(key, "video-mode") == 0)
		return parse_video_mode(line, machine);
	// Comes after video-mode, the one key with more than one value.
	if (line.count != 2)
		return "one value expected";

	machine_processors& processors = machine.processors;
	if (strcmp(key, "processors") == 0) {
		return parse_number(line.fields[1], 1, SMP_MAX_CPUS,
			&processors.count) ? NULL : "processors takes a number from 1 to 64";
	}
	// Ties each name to its member of the machine being built. A key given again replaces the
	// earlier value.
	struct { const char* name; bool* flag; } flags[] = {
		{ "ioapic", &processors.ioapic },
		{ "local-apic", &processors.localApic },
		{ "x2apic", &processors.x2apic },
		{ "smep-smap", &processors.smepOrSmap },
	};
	for (auto& flag : flags) {
		if (strcmp(key, flag.name) == 0)
			return parse_flag(line.fields[1], flag.flag) ? NULL : "yes or no expected";
	}
	return "unknown key";
}


int
report_line(const char* path, int32 lineNumber, const char* problem)
{
	char detail[128];
	snprintf(detail, sizeof(detail), " (line %d: %s)", (int)lineNumber,
		problem);
	host_report_failure("--machine", path, STATUS_BAD_DATA, detail);
	return HOST_EXIT_FAILURE;
}


int
parse_description(const char* path, const char* text, size_t size)
{
	// Works on a copy that is stored only after the last line, so a faulty description changes
	// nothing. As the copy starts from the current machine, a second description adds to the
	// first.
	HostMachine machine = gHostMachine;
	int32 lineNumber = 0;
	for (size_t start = 0; start < size;) {
		lineNumber++;
		const char* end = (const char*)memchr(text + start, '\n', size - start);
		// For "a\nbc" the first line has length 1 and the next starts at 2; it has no line feed,
		// so its length is 4 - 2 = 2.
		size_t length = (end != NULL ? end - text : size) - start;
		if (length > kMaxLineLength)
			return report_line(path, lineNumber, "longer than 255 characters");
		Line line;
		memcpy(line.text, text + start, length);
		line.text[length] = '\0';
		// The string functions would stop at a NUL and silently ignore the rest of the line.
		if (memchr(line.text, '\0', length) != NULL)
			return report_line(path, lineNumber, "a NUL byte");
		if (const char* problem = parse_line(line, machine))
			return report_line(path, lineNumber, problem);
		start += length + 1;
	}
	gHostMachine = machine;
	return HOST_EXIT_SUCCESS;
}

}	// namespace


int
host_machine_load(const char* path)
{
	int fd = host_open(path, HOST_O_RDONLY, 0);
	// One byte larger than allowed: if that byte gets filled, the file is too long, and no size
	// has to be asked for beforehand, which a pipe could not tell.
	static char text[kMaxDescriptionSize + 1];
	// Carries a failed open on to the common error report below; a failed read puts its error in
	// the same place.
	ssize_t size = fd;
	if (fd >= 0) {
		// a pipe may hand out the text in pieces
		size = 0;
		ssize_t bytes = 0;
		while ((size_t)size < sizeof(text)
			&& (bytes = host_read(fd, text + size, sizeof(text) - size)) > 0) {
			size += bytes;
		}
		if (bytes < 0)
			size = bytes;
		host_close(fd);
	}
	if (size < 0) {
		host_report_failure("--machine", path, host_error_to_status(size));
		return HOST_EXIT_FAILURE;
	}
	if ((size_t)size > kMaxDescriptionSize) {
		host_report_failure("--machine", path, STATUS_BAD_DATA,
			" (longer than 65536 bytes)");
		return HOST_EXIT_FAILURE;
	}
	// The text has no terminator, so its size goes along. An empty file has no lines and leaves
	// the machine as it was.
	return parse_description(path, text, size);
}
