// panic() and the host's stand-in for the serial line: a copy of the log in
// the file given with --log.

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>
#include <generic/debug_log.h>

#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "process.h"


// Passes each log line on to the log copy and, while a command is set, turns the partition
// scanner's lines into warnings on standard error; it also ends the process on a panic.
// serial_puts feeds both paths. host_scan_disk sets the command before a scan and clears it
// afterwards, and only the pointer is kept, so the string must last that long.
static const char* const kScannerPrefix = "partitions: ";
static const char* sWarningCommand = NULL;
// dprintf's lines are shorter
static const size_t kLineSize = 512;


void
host_forward_scanner_warnings(const char* command)
{
	sWarningCommand = command;
}


// Every scanner line begins "partition ID".
static const char*
image_of_scanner_line(const char* line)
{
	static const char kPartition[] = "partition ";
	if (strncmp(line, kPartition, sizeof(kPartition) - 1) != 0)
		return "?";
	char* end;
	long id = strtol(line + sizeof(kPartition) - 1, &end, 10);
	// No digits were read, so there is no ID to look up.
	if (end == line + sizeof(kPartition) - 1)
		return "?";
	const char* image = host_partition_image(id);
	return image != NULL ? image : "?";
}


// Log lines arrive whole, one per call.
static void
forward_scanner_warning(const char* text, size_t length)
{
	size_t prefixLength = strlen(kScannerPrefix);
	// The length test comes first: a text of 12 bytes or fewer holds nothing after the prefix.
	if (sWarningCommand == NULL || length <= prefixLength
		|| strncmp(text, kScannerPrefix, prefixLength) != 0) {
		return;
	}
	char line[kLineSize];
	size_t lineLength = length - prefixLength;
	if (lineLength >= sizeof(line))
		lineLength = sizeof(line) - 1;
	memcpy(line, text + prefixLength, lineLength);
	while (lineLength > 0 && line[lineLength - 1] == '\n')
		lineLength--;
	line[lineLength] = '\0';
	host_report_warning(sWarningCommand, image_of_scanner_line(line), line);
}


void
serial_puts(const char* text, size_t length)
{
	host_write_log_copy(text, length);
	forward_scanner_warning(text, length);
}


extern "C" void
panic(const char* format, ...)
{
	char message[1024];
	va_list args;
	va_start(args, format);
	int length = vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	// vsnprintf returns the untruncated length: a 1500-byte message gives 1500, but the buffer
	// holds 1023.
	if (length > (int)sizeof(message) - 1)
		length = sizeof(message) - 1;

	// With a capture descriptor the bare message goes there, and the console is left alone.
	if (gHostPanicCaptureFd >= 0) {
		host_write_all(gHostPanicCaptureFd, message, length > 0 ? length : 0);
		host_exit(HOST_EXIT_PANIC);
	}

	host_console_restore();
	platform_switch_to_text_mode();
	host_write_string(HOST_STDOUT, "*** PANIC ***\n");
	if (length > 0)
		host_write_all(HOST_STDOUT, message, length);
	host_exit(HOST_EXIT_PANIC);
}
