// The loader-host command line.

#include "options.h"

#include <stdio.h>
#include <string.h>

#include <boot/platform.h>

#include "host_platform.h"
#include "process.h"

HostOptions gHostOptions = { {}, 0, 0, false, -1, {} };

namespace {

void
report(const char* format, const char* argument)
{
	char message[512];
	snprintf(message, sizeof(message), format, argument);
	host_write_string(HOST_STDERR, "loader-host: ");
	host_write_string(HOST_STDERR, message);
	host_write_string(HOST_STDERR, "\n");
}


bool
open_log(const char* path)
{
	if (strcmp(path, "-") == 0) {
		gHostOptions.logFd = HOST_STDERR;
		return true;
	}
	int fd = host_open(path, HOST_O_WRONLY | HOST_O_CREAT | HOST_O_TRUNC, 0644);
	if (fd < 0) {
		report("cannot open the log file \"%s\"", path);
		return false;
	}
	gHostOptions.logFd = fd;
	return true;
}


bool
parse_keys(const char* text)
{
	size_t errorOffset = 0;
	if (key_script_parse(text, &gHostOptions.keys, &errorOffset) == STATUS_OK)
		return true;
	report("bad key in --keys at \"%s\" (see --help)", text + errorOffset);
	return false;
}


bool
add_disk(const char* path)
{
	if (gHostOptions.diskCount >= HOST_MAX_DISKS) {
		report("too many disks (at most 32): \"%s\"", path);
		return false;
	}
	gHostOptions.disks[gHostOptions.diskCount++] = path;
	return true;
}

}	// namespace


bool
host_parse_options(int argc, char** argv, int* firstArgument,
	bool* helpRequested)
{
	*helpRequested = false;
	int i = 1;
	for (; i < argc; i++) {
		const char* option = argv[i];
		if (option[0] != '-' || strcmp(option, "-") == 0)
			break;
		if (strcmp(option, "--") == 0) {
			i++;
			break;
		}

		bool takesValue = strcmp(option, "--disk") == 0
			|| strcmp(option, "--keys") == 0 || strcmp(option, "--log") == 0;
		const char* value = takesValue && i + 1 < argc ? argv[i + 1] : NULL;
		if (takesValue && value == NULL) {
			report("%s needs a value", option);
			return false;
		}

		bool ok = true;
		if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0)
			*helpRequested = true;
		else if (strcmp(option, "--menu") == 0)
			gHostOptions.bootOptions |= BOOT_OPTION_MENU;
		else if (strcmp(option, "--debug-output") == 0)
			gHostOptions.bootOptions |= BOOT_OPTION_DEBUG_OUTPUT;
		else if (strcmp(option, "--writable") == 0)
			gHostOptions.writable = true;
		else if (strcmp(option, "--disk") == 0)
			ok = add_disk(value);
		else if (strcmp(option, "--keys") == 0)
			ok = parse_keys(value);
		else if (strcmp(option, "--log") == 0)
			ok = open_log(value);
		else {
			report("unknown option \"%s\" (see --help)", option);
			return false;
		}
		if (!ok)
			return false;
		if (takesValue)
			i++;
	}
	*firstArgument = i;
	return true;
}
