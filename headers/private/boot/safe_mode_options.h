#ifndef KELVO_BOOT_SAFE_MODE_OPTIONS_H
#define KELVO_BOOT_SAFE_MODE_OPTIONS_H

// Safe-mode options: the settings the boot menu and the platform record
// under SAFE_MODE_SETTINGS_NAME, read back before the kernel settings, and
// the lines of the text the boot menu collects.

#include <system/defs.h>

class PathBlocklist;
class StringBuffer;

#define SAFE_MODE_SETTINGS_NAME "/safemode/"
#define KERNEL_SETTINGS_NAME "kernel"

// Option names, as the menus offer them.
#define SAFE_MODE_OPTION_SAFE_MODE "safemode"
#define SAFE_MODE_OPTION_DISABLE_USER_ADDONS "disable_user_addons"
#define SAFE_MODE_OPTION_DISABLE_IDE_DMA "disable_ide_dma"
#define SAFE_MODE_OPTION_4GB_MEMORY_LIMIT "4gb_memory_limit"
#define SAFE_MODE_OPTION_FAIL_SAFE_VIDEO_MODE "fail_safe_video_mode"
#define SAFE_MODE_OPTION_DISABLE_ACPI "disable_acpi"
#define SAFE_MODE_OPTION_DISABLE_IOAPIC "disable_ioapic"
#define SAFE_MODE_OPTION_DISABLE_APIC "disable_apic"
#define SAFE_MODE_OPTION_DISABLE_X2APIC "disable_x2apic"
#define SAFE_MODE_OPTION_DISABLE_SMEP_SMAP "disable_smep_smap"
#define SAFE_MODE_OPTION_DISABLE_SMP "disable_smp"
#define SAFE_MODE_OPTION_SERIAL_DEBUG_OUTPUT "serial_debug_output"
#define SAFE_MODE_OPTION_DEBUG_SCREEN "debug_screen"
#define SAFE_MODE_OPTION_DISABLE_ONSCREEN_PAGING "disable_onscreen_paging"

// The blocked paths, listed under both names.
#define SAFE_MODE_BLOCKED_ENTRIES "BlockedEntries"
#define SAFE_MODE_ENTRY_BLACKLIST "EntryBlacklist"

// An option line, "name true" and its line feed, is at most this long.
#define MAX_SAFE_MODE_OPTION_LINE_LENGTH 255

// The first value of the parameter in the safe-mode settings or, when that
// lookup fails, in the kernel settings. STATUS_NO_SUCH_ENTRY when the
// settings do not exist, STATUS_NAME_NOT_FOUND when the parameter is missing
// or has no value; otherwise the value is copied into the buffer (cut to
// fit, always terminated) and *bufferSize becomes its full length.
status_code get_safemode_option(const char* parameter, char* buffer,
	size_t* bufferSize);
bool get_safemode_boolean(const char* parameter, bool defaultValue);

// Appending to the safe-mode text. Each returns false, leaving the text as
// it was, when memory runs out; an option line that is too long is refused
// the same way.
bool safe_mode_append_option(StringBuffer& buffer, const char* name);
bool safe_mode_append_path_blocklist(StringBuffer& buffer,
	const PathBlocklist& blocklist);
bool safe_mode_append_advanced_option(StringBuffer& buffer, const char* text);

#endif
