#ifndef KELVO_TEST_SETTINGS_RECORDS_H
#define KELVO_TEST_SETTINGS_RECORDS_H

// Puts a settings text into the kernel arguments the way the loader does:
// a driver_settings_file record at the head of the list.

#include <string.h>

#include <boot/kernel_args.h>

#include "test.h"

inline void
add_record(const char* name, const char* text)
{
	driver_settings_file* record = (driver_settings_file*)kernel_args_malloc(
		sizeof(driver_settings_file), 1);
	size_t size = strlen(text);
	char* buffer = (char*)kernel_args_malloc(size + 1, 1);
	if (record == NULL || buffer == NULL) {
		test_fail(__FILE__, __LINE__, "no kernel-arguments memory");
		return;
	}
	memcpy(buffer, text, size + 1);
	strlcpy(record->name, name, sizeof(record->name));
	record->buffer = buffer;
	record->size = size;
	record->next = gKernelArgs.driver_settings;
	gKernelArgs.driver_settings = record;
}

#endif
