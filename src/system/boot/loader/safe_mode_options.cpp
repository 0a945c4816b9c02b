// Safe-mode options: the queries that prefer the safe-mode settings to the
// kernel settings, and the lines of the safe-mode text.

#include <boot/safe_mode_options.h>

#include <ctype.h>
#include <string.h>

#include <boot/driver_settings.h>
#include <boot/path_blocklist.h>
#include <boot/string_buffer.h>

namespace {

// Queries load the settings, copy out one value and unload them again on each call; the boolean
// query builds on the string query and adds a default. In the other direction, the
// safe_mode_append functions write text into a caller's buffer. Each of these adds its whole piece
// or, on failure, leaves the buffer at its former length.
const char* const kTrueWords[] = { "on", "true", "yes", "enabled", NULL };


status_code
get_option_from(const char* settingsName, const char* parameter, char* buffer,
	size_t* bufferSize)
{
	void* handle = load_driver_settings(settingsName);
	if (handle == NULL)
		return STATUS_NO_SUCH_ENTRY;

	status_code status = STATUS_NAME_NOT_FOUND;
	const char* value = get_driver_parameter(handle, parameter, NULL, NULL);
	// The value is copied out before the settings are unloaded. *bufferSize changes only on
	// success and then holds the full length of the value without its terminator, so a result not
	// below the old size means the copy was cut short.
	if (value != NULL) {
		*bufferSize = strlcpy(buffer, value, *bufferSize);
		status = STATUS_OK;
	}
	unload_driver_settings(handle);
	return status;
}


bool
is_true_word(const char* value)
{
	if (strcmp(value, "1") == 0)
		return true;
	for (const char* const* word = kTrueWords; *word != NULL; word++) {
		if (strcasecmp(value, *word) == 0)
			return true;
	}
	return false;
}


// Characters that would end a word or change its meaning are escaped, so
// that every path reads back as one parameter name.
bool
needs_escape(char c)
{
	// The cast matters because isspace() is undefined for negative char values. strchr() would
	// also match a terminating zero, but append_escaped() stops before passing one.
	return isspace((unsigned char)c) || strchr(";\\\"'=#{}", c) != NULL;
}


bool
append_escaped(StringBuffer& buffer, const char* word)
{
	for (; *word != '\0'; word++) {
		if (needs_escape(*word) && !buffer.Append('\\'))
			return false;
		if (!buffer.Append(*word))
			return false;
	}
	return true;
}


bool
append_blocklist_block(StringBuffer& buffer, const char* name,
	const PathBlocklist& blocklist)
{
	if (!buffer.Append(name) || !buffer.Append(" {\n"))
		return false;
	for (PathBlocklist::Iterator iterator = blocklist.GetIterator();
			BlockedPath* path = iterator.Next();) {
		if (!append_escaped(buffer, path->Path()) || !buffer.Append('\n'))
			return false;
	}
	return buffer.Append("}\n");
}

}	// namespace


status_code
get_safemode_option(const char* parameter, char* buffer, size_t* bufferSize)
{
	// A NULL buffer is accepted with size 0, which lets a caller ask for the length alone.
	if (parameter == NULL || bufferSize == NULL
		|| (buffer == NULL && *bufferSize > 0)) {
		return STATUS_INVALID_ARGUMENT;
	}
	status_code status = get_option_from(SAFE_MODE_SETTINGS_NAME, parameter,
		buffer, bufferSize);
	// The failed query left *bufferSize untouched, so the second one still sees the caller's real
	// buffer size.
	if (status != STATUS_OK) {
		status = get_option_from(KERNEL_SETTINGS_NAME, parameter, buffer,
			bufferSize);
	}
	return status;
}


bool
get_safemode_boolean(const char* parameter, bool defaultValue)
{
	// Room for 15 characters is enough: the longest true word, "enabled", has 7, and a longer
	// value cut to 15 cannot match one.
	char value[16];
	size_t size = sizeof(value);
	if (get_safemode_option(parameter, value, &size) != STATUS_OK)
		return defaultValue;
	// A value that is present but not a true word, such as "off", gives false rather than
	// defaultValue.
	return is_true_word(value);
}


bool
safe_mode_append_option(StringBuffer& buffer, const char* name)
{
	static const char kSuffix[] = " true\n";
	// The suffix has 6 characters including the newline, so a name of 10 makes a line of 16.
	if (name == NULL
		|| strlen(name) + strlen(kSuffix) > MAX_SAFE_MODE_OPTION_LINE_LENGTH) {
		return false;
	}
	size_t start = buffer.Length();
	if (buffer.Append(name) && buffer.Append(kSuffix))
		return true;
	buffer.Truncate(start);
	return false;
}


// Both blocks or neither: half a block would make the whole safe-mode text
// unreadable.
bool
safe_mode_append_path_blocklist(StringBuffer& buffer,
	const PathBlocklist& blocklist)
{
	if (blocklist.IsEmpty())
		return true;
	size_t start = buffer.Length();
	// The same paths are written twice, once under each block name.
	if (append_blocklist_block(buffer, SAFE_MODE_BLOCKED_ENTRIES, blocklist)
		&& append_blocklist_block(buffer, SAFE_MODE_ENTRY_BLACKLIST,
			blocklist)) {
		return true;
	}
	buffer.Truncate(start);
	return false;
}


bool
safe_mode_append_advanced_option(StringBuffer& buffer, const char* text)
{
	if (text == NULL || text[0] == '\0')
		return true;
	size_t start = buffer.Length();
	// The text goes in unescaped, so it may hold several lines or blocks of its own.
	if (buffer.Append(text) && buffer.Append('\n'))
		return true;
	buffer.Truncate(start);
	return false;
}
