// Settings texts for the kernel: every one becomes a driver_settings_file
// record at the head of the kernel arguments' list.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/loader.h>

static const char* const kSafeModeSettingsName = "/safemode/";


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

	size_t length = strlen(settings);
	char* buffer = (char*)kernel_args_malloc(length + 1, 1);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;
	driver_settings_file* record = (driver_settings_file*)kernel_args_malloc(
		sizeof(driver_settings_file), 1);
	if (record == NULL) {
		kernel_args_free(buffer);
		return STATUS_NO_MEMORY;
	}

	memcpy(buffer, settings, length + 1);
	prepend_settings_record(record, kSafeModeSettingsName, buffer, length);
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


// TEMPORARY: replaced when the VFS can open the settings directory.
status_code
load_driver_settings(stage2_args* args, Directory* volume)
{
	return STATUS_UNSUPPORTED;
}
