// dprintf() and the in-memory log buffer.

#include "debug_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <boot/platform.h>

// Formats each message on the stack, hands it to the redirect writer or else to the static buffer,
// and then to the serial line in either case. Appending leaves the buffer's last byte zero.
static char sBuffer[DEBUG_LOG_BUFFER_SIZE];
static uint32 sBufferPosition = 0;

static debug_log_writer sRedirect = NULL;

static const size_t kLineBufferSize = 512;


void
debug_log_append(const char* text, size_t length)
{
	if (sBufferPosition + length > DEBUG_LOG_MAX_USED)
		return;
	memcpy(sBuffer + sBufferPosition, text, length);
	sBufferPosition += length;
}


void
debug_log_redirect(debug_log_writer writer)
{
	sRedirect = writer;
}


size_t
debug_log_position()
{
	return sBufferPosition;
}


char*
platform_debug_get_log_buffer(size_t* size)
{
	if (size != NULL)
		*size = sizeof(sBuffer);
	return sBuffer;
}


extern "C" void
dprintf(const char* format, ...)
{
	char line[kLineBufferSize];
	va_list args;
	va_start(args, format);
	int length = vsnprintf(line, sizeof(line), format, args);
	va_end(args);
	if (length <= 0)
		return;
	// vsnprintf returns the length of the untruncated text: a 600-character message gives 600,
	// although the line holds only 511 characters and the NUL.
	if ((size_t)length > kLineBufferSize - 1)
		length = kLineBufferSize - 1;

	if (sRedirect != NULL)
		sRedirect(line, length);
	else
		debug_log_append(line, length);
	serial_puts(line, length);
}
