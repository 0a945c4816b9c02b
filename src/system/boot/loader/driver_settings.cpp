// Settings handles: texts from the kernel arguments' records, from files or
// from strings, parsed into parameter trees, and the queries on them.

#include <boot/driver_settings.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/driver_settings_parser.h>
#include <boot/kernel_args.h>

namespace {

// Turns a settings text into an opaque handle and answers queries on it. Each load path ends in
// new_settings_handle with a private heap copy of the text, because the parser writes into it and
// the tree keeps pointing there. Queries go through valid_handle, so a NULL handle reads as one
// without parameters. Strings and trees handed out belong to the handle and last until
// unload_driver_settings.
const uint32 kSettingsHandleMagic = 0x44727653;

// Settings that no record of the kernel arguments holds are looked for here.
const char* const kSettingsDirectory = "/boot/home/config/settings";
const char* const kDriverSettingsDirectory = "/kernel/drivers/";
const size_t kSettingsPathSize = 320;

const char* const kTrueWords[] = {
	"true", "yes", "on", "enable", "enabled", NULL
};
const char* const kFalseWords[] = {
	"false", "no", "off", "disable", "disabled", NULL
};

struct settings_handle {
	uint32 magic;
	// Names and values in this tree are pointers into text, so both must live and die together.
	driver_settings settings;
	char* text;
};


settings_handle*
valid_handle(void* handle)
{
	settings_handle* settings = (settings_handle*)handle;
	if (settings == NULL || settings->magic != kSettingsHandleMagic)
		return NULL;
	return settings;
}


// The handle takes over the heap text; on failure the text is released and
// *_handle is left alone.
status_code
new_settings_handle(char* text, void** _handle)
{
	if (text == NULL)
		return STATUS_NO_MEMORY;
	settings_handle* handle = (settings_handle*)malloc(sizeof(settings_handle));
	status_code status = STATUS_NO_MEMORY;
	if (handle != NULL)
		status = parse_driver_settings_text(text, &handle->settings);
	// The handle may be NULL here, which free accepts; a failed parse has already released its own
	// arrays.
	if (status != STATUS_OK) {
		free(handle);
		free(text);
		return status;
	}
	handle->magic = kSettingsHandleMagic;
	handle->text = text;
	*_handle = handle;
	return STATUS_OK;
}


bool
record_has_name(const driver_settings_file* record, const char* name)
{
	// The field is read with a bound, so it needs no terminator; a name longer than the field
	// cannot match.
	size_t length = strnlen(record->name, sizeof(record->name));
	return length == strlen(name) && memcmp(record->name, name, length) == 0;
}


void*
load_record(const driver_settings_file* record)
{
	const char* text = record->buffer;
	void* handle = NULL;
	// The status is dropped because handle stays NULL on failure. The bounded copy lets a record
	// go without a terminator, and a record with no buffer gives empty settings, not a failure.
	new_settings_handle(
		text != NULL ? strndup(text, record->size) : strdup(""),
		&handle);
	return handle;
}


// Absolute names are paths of their own; any other name is a file of the
// driver settings directory. A path that does not fit gives false rather
// than naming some other file.
bool
settings_path_for(const char* name, char* path, size_t size)
{
	int length = name[0] == '/' ? snprintf(path, size, "%s", name)
		: snprintf(path, size, "%s%s%s", kSettingsDirectory,
			kDriverSettingsDirectory, name);
	// snprintf returns the length it needed, without the terminator: with a size of 320, 319
	// characters fit and 320 are refused.
	return length >= 0 && (size_t)length < size;
}


status_code
read_whole(int fd, char* buffer, size_t size)
{
	size_t done = 0;
	// A read may deliver fewer bytes than asked, so each round continues at done. Reaching the end
	// early means the file is shorter than its reported size, and the unfilled rest must not be
	// parsed.
	while (done < size) {
		ssize_t bytes = read_pos(fd, done, buffer + done, size - done);
		if (bytes < 0)
			return errno;
		if (bytes == 0)
			return STATUS_IO_ERROR;
		done += bytes;
	}
	return STATUS_OK;
}


bool
is_one_of(const char* value, const char* const* words)
{
	for (; *words != NULL; words++) {
		if (strcasecmp(value, *words) == 0)
			return true;
	}
	return false;
}


// Of several top-level parameters of the same name, the last one counts.
const driver_parameter*
find_parameter(void* handle, const char* key)
{
	settings_handle* settings = valid_handle(handle);
	if (settings == NULL || key == NULL)
		return NULL;
	const driver_parameter* found = NULL;
	for (int32 i = 0; i < settings->settings.parameter_count; i++) {
		const driver_parameter& parameter = settings->settings.parameters[i];
		if (strcmp(parameter.name, key) == 0)
			found = &parameter;
	}
	return found;
}

}	// namespace


void*
load_driver_settings(const char* name)
{
	if (name == NULL)
		return NULL;

	// Records take precedence over files: once a name matches, a record that fails to parse gives
	// NULL and the file is not tried.
	for (const driver_settings_file* record = gKernelArgs.driver_settings;
			record != NULL; record = record->next) {
		if (record_has_name(record, name))
			return load_record(record);
	}

	char path[kSettingsPathSize];
	if (!settings_path_for(name, path, sizeof(path)))
		return NULL;
	int fd = open(path, O_RDONLY);
	if (fd < 0)
		return NULL;
	void* handle = load_driver_settings_file(fd);
	// The handle holds its own copy of the text, so the descriptor is no longer needed.
	close(fd);
	return handle;
}


void*
load_driver_settings_file(int fd)
{
	void* handle = NULL;
	load_driver_settings_file_with_status(fd, &handle);
	return handle;
}


status_code
load_driver_settings_file_with_status(int fd, void** _handle)
{
	struct stat stat;
	if (fstat(fd, &stat) != 0)
		return errno;
	// An empty file is an error here, while an empty string or record gives a handle without
	// parameters. This also keeps negative sizes from the unsigned conversion below.
	if (stat.st_size < 1)
		return STATUS_BAD_DATA;
	if (stat.st_size > MAX_DRIVER_SETTINGS_FILE_SIZE)
		return STATUS_VALUE_TOO_LARGE;

	size_t size = stat.st_size;
	// The extra byte holds the terminator, which is where the parser stops.
	char* text = (char*)malloc(size + 1);
	if (text == NULL)
		return STATUS_NO_MEMORY;
	status_code status = read_whole(fd, text, size);
	if (status != STATUS_OK) {
		free(text);
		return status;
	}
	text[size] = '\0';
	return new_settings_handle(text, _handle);
}


void*
parse_driver_settings_string(const char* text)
{
	if (text == NULL)
		text = "";
	void* handle = NULL;
	// A failed strdup passes NULL on, which new_settings_handle reports as out of memory, leaving
	// handle NULL.
	new_settings_handle(strdup(text), &handle);
	return handle;
}


status_code
unload_driver_settings(void* handle)
{
	settings_handle* settings = valid_handle(handle);
	if (settings == NULL)
		return STATUS_INVALID_ARGUMENT;
	// This frees only the arrays of the tree; the strings go with the text in one piece.
	free_driver_parameters(settings->settings.parameters,
		settings->settings.parameter_count);
	free(settings->text);
	settings->magic = 0;
	free(settings);
	return STATUS_OK;
}


status_code
delete_driver_settings(void* handle)
{
	return unload_driver_settings(handle);
}


const driver_settings*
get_driver_settings(void* handle)
{
	settings_handle* settings = valid_handle(handle);
	return settings != NULL ? &settings->settings : NULL;
}


const char*
get_driver_parameter(void* handle, const char* key, const char* unknownValue,
	const char* noArgValue)
{
	const driver_parameter* parameter = find_parameter(handle, key);
	if (parameter == NULL)
		return unknownValue;
	if (parameter->value_count <= 0)
		return noArgValue;
	// Only the first value counts: for "mode a b" this is "a".
	return parameter->values[0];
}


bool
get_driver_boolean_parameter(void* handle, const char* key, bool unknownValue,
	bool noArgValue)
{
	const driver_parameter* parameter = find_parameter(handle, key);
	if (parameter == NULL)
		return unknownValue;
	if (parameter->value_count <= 0)
		return noArgValue;

	// Words match in any case, so "On" is true. Anything in neither list, such as "2" or "maybe",
	// is treated like a missing parameter and gives unknownValue, not noArgValue.
	const char* value = parameter->values[0];
	if (strcmp(value, "1") == 0 || is_one_of(value, kTrueWords))
		return true;
	if (strcmp(value, "0") == 0 || is_one_of(value, kFalseWords))
		return false;
	return unknownValue;
}
