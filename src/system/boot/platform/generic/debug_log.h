#ifndef KELVO_PLATFORM_DEBUG_LOG_H
#define KELVO_PLATFORM_DEBUG_LOG_H

// The loader's in-memory log, shared by both platforms: every dprintf() line
// is kept here (for the boot menu and the kernel) and passed to the
// platform's serial output.

#include <system/defs.h>

#define DEBUG_LOG_BUFFER_SIZE 0x10000
// the most bytes the log ever holds, so that it stays NUL-terminated
#define DEBUG_LOG_MAX_USED 0xffff

// Appends a line unless it would make the log longer than
// DEBUG_LOG_MAX_USED; a line that does not fit is dropped whole.
void debug_log_append(const char* text, size_t length);
size_t debug_log_position();

// Where lines go instead of the buffer once the platform has handed the log
// over (the kernel's ring buffer); null: the buffer.
typedef void (*debug_log_writer)(const char* text, size_t length);
void debug_log_redirect(debug_log_writer writer);

// Implemented by each platform: the serial line, or what stands for it.
void serial_puts(const char* text, size_t length);

#endif
