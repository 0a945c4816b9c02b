// Making the 8.3 name of a new file.
//
// Beyond the characters themselves, a base may not begin with a space or
// with the byte 0xe5: the first reads as an invalid name, the second marks
// a deleted entry, so the file would vanish. The asterisk is a wildcard and
// no valid name character either.

#include "short_name.h"

#include <string.h>

namespace FATFS {

static const char* const kAllowedPunctuation = " !#$%&'()-@^_`{}~";


bool
is_valid_8_3_file_name_char(char c)
{
	uint8 byte = (uint8)c;
	return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || byte >= 0x80
		|| (c != '\0' && strchr(kAllowedPunctuation, c) != NULL);
}


// Pads the field after checking its characters; false when one fails.
static bool
fill_field(char* field, uint32 fieldLength, const char* text, uint32 length)
{
	memset(field, ' ', fieldLength);
	for (uint32 i = 0; i < length; i++) {
		if (!is_valid_8_3_file_name_char(text[i]))
			return false;
		field[i] = text[i];
	}
	return true;
}


size_t
without_trailing_spaces(const char* text, size_t length)
{
	while (length > 0 && text[length - 1] == ' ')
		length--;
	return length;
}


status_code
make_8_3_name(const char* name, char base[kBaseNameLength],
	char extension[kExtensionLength])
{
	const char* dot = strchr(name, '.');
	size_t baseLength = dot != NULL ? (size_t)(dot - name) : strlen(name);
	const char* extensionText = dot != NULL ? dot + 1 : "";
	size_t extensionLength = strlen(extensionText);

	baseLength = without_trailing_spaces(name, baseLength);
	extensionLength = without_trailing_spaces(extensionText, extensionLength);

	if (baseLength < 1 || baseLength > kBaseNameLength
		|| extensionLength > kExtensionLength
		|| name[0] == ' ' || (uint8)name[0] == kDeletedEntry
		|| !fill_field(base, kBaseNameLength, name, baseLength)
		|| !fill_field(extension, kExtensionLength, extensionText,
			extensionLength)) {
		return STATUS_UNSUPPORTED;
	}
	return STATUS_OK;
}

}	// namespace FATFS
