// Settings texts for the kernel: every one becomes a driver_settings_file
// record at the head of the kernel arguments' list.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/safe_mode_options.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "directory_loading.h"

static const char* const kDriverSettingsDirectory
	= "home/config/settings/kernel/drivers";


static void
prepend_settings_record(driver_settings_file* record, const char* name,
	char* buffer, uint32 size)
{
	strlcpy(record->name, name, sizeof(record->name));
	record->buffer = buffer;
	record->size = size;
	record->next = gKernelArgs.driver_settings;
	gKernelArgs.driver_settings = record;
}


status_code
add_safe_mode_settings(const char* settings)
{
	if (settings == NULL || settings[0] == '\0')
		return STATUS_OK;

	char* buffer = kernel_args_strdup(settings);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;
	driver_settings_file* record = (driver_settings_file*)kernel_args_malloc(
		sizeof(driver_settings_file), 1);
	if (record == NULL) {
		kernel_args_free(buffer);
		return STATUS_NO_MEMORY;
	}

	prepend_settings_record(record, SAFE_MODE_SETTINGS_NAME, buffer,
		strlen(buffer));
	return STATUS_OK;
}


status_code
add_stage2_driver_settings(stage2_args* args)
{
	for (int32 i = 0; i < args->arguments_count; i++) {
		if (args->arguments == NULL || args->arguments[i] == NULL)
			break;
		add_safe_mode_settings(args->arguments[i]);
	}
	return STATUS_OK;
}


// Reads one settings file of the directory into kernel-arguments memory.
// A zero status from a failing fstat skips the file without a message.
static status_code
read_settings_file(Directory* directory, const char* name)
{
	int fd = open_from(directory, name, O_RDONLY);
	if (fd < 0)
		return fd;

	struct stat stat;
	if (fstat(fd, &stat) != 0) {
		status_code status = errno;
		close(fd);
		return status;
	}

	// the record keeps a 32-bit size; a bigger or negative one is no text
	if ((uint64)stat.st_size >= UINT32_MAX) {
		close(fd);
		return STATUS_BAD_DATA;
	}
	size_t size = stat.st_size;
	char* buffer = (char*)kernel_args_malloc(size + 1, 1);
	if (buffer == NULL) {
		close(fd);
		return STATUS_NO_MEMORY;
	}
	ssize_t bytesRead = read(fd, buffer, size);
	status_code status = STATUS_OK;
	driver_settings_file* record = NULL;
	if (bytesRead < 0 || (size_t)bytesRead != size)
		status = STATUS_IO_ERROR;
	else {
		record = (driver_settings_file*)kernel_args_malloc(
			sizeof(driver_settings_file), 1);
		if (record == NULL)
			status = STATUS_NO_MEMORY;
	}
	close(fd);

	if (status != STATUS_OK) {
		kernel_args_free(buffer);
		return status;
	}
	buffer[size] = '\0';
	prepend_settings_record(record, name, buffer, size);
	return STATUS_OK;
}


status_code
load_driver_settings(stage2_args* args, Directory* volume)
{
	int fd = open_from(volume, kDriverSettingsDirectory, O_RDONLY);
	if (fd < 0)
		return fd;
	return load_directory_entries(fd, read_settings_file);
}
