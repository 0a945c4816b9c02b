// The loader-host command line.

#include "options.h"

#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>

#include "host_file.h"
#include "host_messages.h"
#include "kernel_args_report.h"
#include "host_platform.h"
#include "machine_description.h"
#include "screen_grid.h"
#include "process.h"

// Turns the command line into gHostOptions, walking the arguments from left to right up to the
// command. host_parse_options looks each option up in kOptions through find_option and calls its
// apply function, which checks the value, stores it and returns an exit status. The first status
// other than success ends the walk, and what earlier options stored stays in place. Repeating
// --block-size or --screen-size replaces the earlier value, while each --disk adds an image and
// the boot options add up.
HostOptions gHostOptions = { {}, 0, 0, false, -1, {}, HOST_DEFAULT_BLOCK_SIZE,
	HOST_SCREEN_NONE, 0, 0 };

// the block sizes the firmware's block devices can have
static const uint32 kMinBlockSize = 512;
static const uint32 kMaxBlockSize = 8192;

namespace {

struct FileIdentity {
	uint64 device;
	uint64 inode;
};

// the images given so far, told apart by device and inode, so that one
// image named twice (by another path, through a link) is found out
FileIdentity sDiskIdentities[HOST_MAX_DISKS];


int
open_log(const char* path)
{
	if (strcmp(path, "-") == 0) {
		gHostOptions.logFd = HOST_STDERR;
		return HOST_EXIT_SUCCESS;
	}
	// Truncation empties a log left by an earlier run; the mode counts only when the file is
	// created.
	int fd = host_open(path, HOST_O_WRONLY | HOST_O_CREAT | HOST_O_TRUNC, 0644);
	if (fd < 0) {
		host_report_failure("--log", path, host_error_to_status(fd));
		return HOST_EXIT_FAILURE;
	}
	gHostOptions.logFd = fd;
	return HOST_EXIT_SUCCESS;
}


int
parse_keys(const char* text)
{
	size_t errorOffset = 0;
	// On failure errorOffset is where parsing stopped, so the message quotes the text from the bad
	// key onwards.
	if (key_script_parse(text, &gHostOptions.keys, &errorOffset) == STATUS_OK)
		return HOST_EXIT_SUCCESS;
	host_report_usage(NULL, "bad key in --keys at \"", text + errorOffset,
		"\"");
	return HOST_EXIT_USAGE;
}


int
parse_block_size(const char* text)
{
	char* end;
	unsigned long size = strtoul(text, &end, 10);
	// strtoul accepts leading blanks and a sign, hence the digit check, which also rejects an
	// empty text. A number too large for it comes back as ULONG_MAX and fails the upper limit. A
	// power of two shares no bit with its predecessor: 4096 & 4095 is 0, but 1536 & 1535 is 1024.
	if (text[0] < '0' || text[0] > '9' || *end != '\0' || size < kMinBlockSize
		|| size > kMaxBlockSize || (size & (size - 1)) != 0) {
		host_report_usage(NULL, "--block-size needs a power of two from 512 "
			"to 8192, not \"", text, "\"");
		return HOST_EXIT_USAGE;
	}
	gHostOptions.blockSize = size;
	return HOST_EXIT_SUCCESS;
}


// The image is tried at once, so that a mistyped path is reported here and
// not as a disk that holds nothing.
int
add_disk(const char* path)
{
	// Keeps both arrays within bounds. The limit in the message is literal text and has to follow
	// HOST_MAX_DISKS.
	if (gHostOptions.diskCount >= HOST_MAX_DISKS) {
		host_report_usage(NULL, "too many disks (at most 32): \"", path, "\"");
		return HOST_EXIT_USAGE;
	}

	// a directory opens as well, but cannot be read
	int fd = host_open(path, HOST_O_RDONLY, 0);
	uint8 probe;
	// From here on result carries the first error of open, read and identity. Reading 0 bytes is
	// no error, so an empty image is accepted.
	int64 result = fd < 0 ? fd : host_pread(fd, &probe, 1, 0);
	FileIdentity identity = {};
	if (result >= 0)
		result = host_file_identity(fd, &identity.device, &identity.inode);
	if (fd >= 0)
		host_close(fd);
	if (result < 0) {
		host_report_failure("--disk", path, host_error_to_status(result));
		return HOST_EXIT_FAILURE;
	}

	// Both numbers have to match, since an inode number is unique only within its device.
	for (int32 i = 0; i < gHostOptions.diskCount; i++) {
		if (sDiskIdentities[i].device != identity.device
			|| sDiskIdentities[i].inode != identity.inode) {
			continue;
		}
		const char* before = gHostOptions.disks[i];
		if (strcmp(before, path) == 0)
			host_report_usage(NULL, "the disk \"", path, "\" is given twice");
		else {
			host_report_usage(NULL, "the disk \"", path, "\" is given twice "
				"(as \"", before, "\" before)");
		}
		return HOST_EXIT_USAGE;
	}
	// The identity and the path share one index, which the loop above relies on to name the
	// earlier path. The count may grow only after both have used it.
	sDiskIdentities[gHostOptions.diskCount] = identity;
	gHostOptions.disks[gHostOptions.diskCount++] = path;
	return HOST_EXIT_SUCCESS;
}


// The menu needs its 13 rows around the items and at least one item row.
const int32 kMinScreenWidth = 20;
const int32 kMinScreenHeight = 14;


int
parse_screen_size(const char* text)
{
	char* end;
	unsigned long width = strtoul(text, &end, 10);
	unsigned long height = 0;
	// The order matters: end[1] is read only once *end is known to be 'x', so never beyond the
	// terminator. For "80x25" the first number ends at the 'x' and the second is parsed from "25".
	bool valid = text[0] >= '0' && text[0] <= '9' && *end == 'x'
		&& end[1] >= '0' && end[1] <= '9';
	if (valid) {
		height = strtoul(end + 1, &end, 10);
		valid = *end == '\0';
	}
	if (!valid || width < kMinScreenWidth || width > SCREEN_GRID_MAX_WIDTH
		|| height < kMinScreenHeight || height > SCREEN_GRID_MAX_HEIGHT) {
		host_report_usage(NULL, "--screen-size needs COLUMNSxROWS, 20 to 512 "
			"columns and 14 to 256 rows, not \"", text, "\"");
		return HOST_EXIT_USAGE;
	}
	gHostOptions.screenWidth = width;
	gHostOptions.screenHeight = height;
	return HOST_EXIT_SUCCESS;
}


// Shared by --screen and --screen-final, so the later of the two wins.
int
set_screen_output(host_screen_output output)
{
	gHostOptions.screenOutput = output;
	return HOST_EXIT_SUCCESS;
}


int
set_boot_option(uint32 option)
{
	gHostOptions.bootOptions |= option;
	return HOST_EXIT_SUCCESS;
}


// apply reports its own failures and returns the exit status; its value is NULL for an option that
// takes none.
struct Option {
	const char* name;
	bool takesValue;
	int (*apply)(const char* value);
};

const Option kOptions[] = {
	{ "--disk", true, add_disk },
	{ "--keys", true, parse_keys },
	{ "--log", true, open_log },
	{ "--report", true, kernel_args_report_open },
	{ "--block-size", true, parse_block_size },
	{ "--machine", true, host_machine_load },
	{ "--screen-size", true, parse_screen_size },
	{ "--screen", false,
		[](const char*) { return set_screen_output(HOST_SCREEN_EVERY_KEY); } },
	{ "--screen-final", false,
		[](const char*) { return set_screen_output(HOST_SCREEN_FINAL); } },
	{ "--menu", false,
		[](const char*) { return set_boot_option(BOOT_OPTION_MENU); } },
	{ "--debug-output", false,
		[](const char*) { return set_boot_option(BOOT_OPTION_DEBUG_OUTPUT); } },
	{ "--writable", false,
		[](const char*) {
			// The cast gives the lambda the int return type that the apply pointer needs.
			gHostOptions.writable = true;
			return (int)HOST_EXIT_SUCCESS;
		} },
};


// The option named by the argument, up to a '=' for one that takes a value.
const Option*
find_option(const char* argument, const char** _inlineValue)
{
	// Only the first '=' separates, so "--log=a=b" has the value "a=b".
	const char* equals = strchr(argument, '=');
	size_t nameLength = equals != NULL ? equals - argument : strlen(argument);
	for (const Option& option : kOptions) {
		// Comparing the lengths first keeps "--screen" (8 characters) from matching the start of
		// "--screen-size" (13).
		if (strlen(option.name) != nameLength
			|| strncmp(option.name, argument, nameLength) != 0) {
			continue;
		}
		// A value given to a plain switch, as in "--menu=yes", makes the caller report the whole
		// argument as unknown. "--log=" yields an empty value instead of NULL, so the next
		// argument is not taken for it.
		if (equals != NULL && !option.takesValue)
			return NULL;
		*_inlineValue = equals != NULL ? equals + 1 : NULL;
		return &option;
	}
	return NULL;
}

}	// namespace


HostOptionsResult
host_parse_options(int argc, char** argv, int* firstArgument,
	int* failureStatus)
{
	int i = 1;
	for (; i < argc; i++) {
		const char* argument = argv[i];
		// A lone "-" counts as the command, not as an option.
		if (argument[0] != '-' || strcmp(argument, "-") == 0)
			break;
		// The "--" itself is skipped, so the command after it may start with '-'.
		if (strcmp(argument, "--") == 0) {
			i++;
			break;
		}
		if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0)
			return kOptionsHelp;
		if (strcmp(argument, "--version") == 0)
			return kOptionsVersion;

		const char* value;
		const Option* option = find_option(argument, &value);
		if (option == NULL) {
			host_report_usage(NULL, "unknown option \"", argument, "\"");
			*failureStatus = HOST_EXIT_USAGE;
			return kOptionsFailed;
		}
		if (option->takesValue && value == NULL) {
			if (i + 1 == argc) {
				host_report_usage(NULL, option->name, " needs a value");
				*failureStatus = HOST_EXIT_USAGE;
				return kOptionsFailed;
			}
			// The next argument is taken as it stands, even with a leading '-': this lets "--log
			// -" work, but "--log --menu" names a file "--menu".
			value = argv[++i];
		}
		int status = option->apply(value);
		if (status != HOST_EXIT_SUCCESS) {
			*failureStatus = status;
			return kOptionsFailed;
		}
	}
	*firstArgument = i;
	// The index equals argc when no command follows. It is set only on this path, not for help,
	// version or a failure.
	return kOptionsParsed;
}


bool
host_asks_for_help(int argc, char** argv)
{
	for (int i = 1; i < argc; i++) {
		// What follows "--" is an operand, so a "--help" there is no request for help.
		if (strcmp(argv[i], "--") == 0)
			return false;
		if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
			return true;
	}
	return false;
}
