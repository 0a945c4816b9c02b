#ifndef KELVO_BOOT_DRIVER_SETTINGS_H
#define KELVO_BOOT_DRIVER_SETTINGS_H

// Settings texts in the driver-settings format, parsed into trees of named
// parameters with values. Every load or parse gives an opaque handle (null on
// any failure) that the queries take and unload_driver_settings releases.

#include <system/defs.h>

struct driver_parameter {
	char* name;
	int32 value_count;
	char** values;
	int32 parameter_count;
	driver_parameter* parameters;
};

struct driver_settings {
	int32 parameter_count;
	driver_parameter* parameters;
};

// Texts read from a file are at most this long.
#define MAX_DRIVER_SETTINGS_FILE_SIZE 32767

// Settings looked up by name: the kernel arguments' records first, then the
// file of that name.
void* load_driver_settings(const char* name);
void* load_driver_settings_file(int fd);
// The same with the reason of a failure: the descriptor's error, an empty
// (STATUS_BAD_DATA) or too large (STATUS_VALUE_TOO_LARGE) file, a failed
// read or the parser's status.
status_code load_driver_settings_file_with_status(int fd, void** _handle);
void* parse_driver_settings_string(const char* text);
status_code unload_driver_settings(void* handle);
status_code delete_driver_settings(void* handle);

const driver_settings* get_driver_settings(void* handle);
const char* get_driver_parameter(void* handle, const char* key,
	const char* unknownValue, const char* noArgValue);
bool get_driver_boolean_parameter(void* handle, const char* key,
	bool unknownValue, bool noArgValue);

#endif
