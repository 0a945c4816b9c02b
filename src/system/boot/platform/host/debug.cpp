// panic() and the host's stand-in for the serial line: a copy of the log in
// the file given with --log.

#include <stdarg.h>
#include <stdio.h>

#include <boot/platform.h>
#include <generic/debug_log.h>

#include "host_output.h"
#include "host_platform.h"
#include "process.h"


void
serial_puts(const char* text, size_t length)
{
	host_write_log_copy(text, length);
}


extern "C" void
panic(const char* format, ...)
{
	char message[1024];
	va_list args;
	va_start(args, format);
	int length = vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	if (length > (int)sizeof(message) - 1)
		length = sizeof(message) - 1;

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
