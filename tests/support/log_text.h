#ifndef KELVO_TEST_LOG_TEXT_H
#define KELVO_TEST_LOG_TEXT_H

// The loader's debug log as the tests read it: the text written since a
// position of debug_log_position().

#include <string.h>

#include <boot/platform.h>

inline const char*
log_since(size_t position)
{
	size_t size;
	char* log = platform_debug_get_log_buffer(&size);
	return position <= size ? log + position : log + size;
}


inline bool
log_has(size_t position, const char* text)
{
	return strstr(log_since(position), text) != NULL;
}

#endif
