// The settings the loader itself obeys before the kernel starts.

#include <boot/driver_settings.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/safe_mode_options.h>


// The kernel settings may ask for the memory limit, and so may the safe-mode
// settings when the kernel settings do not. Queries on missing settings give
// their defaults, and unloading them is harmless.
void
apply_boot_settings()
{
	void* kernelSettings = load_driver_settings(KERNEL_SETTINGS_NAME);
	void* safeModeSettings = load_driver_settings(SAFE_MODE_SETTINGS_NAME);

	if (get_driver_boolean_parameter(kernelSettings,
			SAFE_MODE_OPTION_4GB_MEMORY_LIMIT, false, false)
		|| get_driver_boolean_parameter(safeModeSettings,
			SAFE_MODE_OPTION_4GB_MEMORY_LIMIT, false, false)) {
		ignore_physical_memory_ranges_beyond_4gb();
	}

	unload_driver_settings(kernelSettings);
	unload_driver_settings(safeModeSettings);
}
