// The loader-host command line.

#include "options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>

#include "host_file.h"
#include "host_platform.h"
#include "process.h"

HostOptions gHostOptions = { {}, 0, 0, false, -1, {}, HOST_DEFAULT_BLOCK_SIZE };

// the block sizes the firmware's block devices can have
static const uint32 kMinBlockSize = 512;
static const uint32 kMaxBlockSize = 8192;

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
parse_block_size(const char* text)
{
	char* end;
	unsigned long size = strtoul(text, &end, 10);
	if (text[0] < '0' || text[0] > '9' || *end != '\0' || size < kMinBlockSize
		|| size > kMaxBlockSize || (size & (size - 1)) != 0) {
		report("--block-size needs a power of two from 512 to 8192, not "
			"\"%s\"", text);
		return false;
	}
	gHostOptions.blockSize = size;
	return true;
}


// The image is tried at once, so that a mistyped path is reported here and
// not as a disk that holds nothing.
bool
add_disk(const char* path)
{
	for (int32 i = 0; i < gHostOptions.diskCount; i++) {
		if (strcmp(gHostOptions.disks[i], path) == 0) {
			report("the disk \"%s\" is given twice", path);
			return false;
		}
	}
	// a directory opens as well, but cannot be read
	int fd = host_open(path, HOST_O_RDONLY, 0);
	uint8 probe;
	int64 result = fd < 0 ? fd : host_pread(fd, &probe, 1, 0);
	if (fd >= 0)
		host_close(fd);
	if (result < 0) {
		char message[512];
		snprintf(message, sizeof(message), "cannot read the disk image "
			"\"%%s\": %s", strerror(host_error_to_status(result)));
		report(message, path);
		return false;
	}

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
			|| strcmp(option, "--keys") == 0 || strcmp(option, "--log") == 0
			|| strcmp(option, "--block-size") == 0;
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
		else if (strcmp(option, "--block-size") == 0)
			ok = parse_block_size(value);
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
