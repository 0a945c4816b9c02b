#ifndef KELVO_FATFS_SHORT_NAME_H
#define KELVO_FATFS_SHORT_NAME_H

// The 8.3 names that files are created under.

#include "fat_structures.h"

namespace FATFS {

bool is_valid_8_3_file_name_char(char c);

// The length of the `length` bytes of a space-padded 8.3 field without
// its trailing spaces.
size_t without_trailing_spaces(const char* text, size_t length);

// Splits name at its first dot into the space-padded fields of a directory
// entry. STATUS_UNSUPPORTED for a name that is no 8.3 name of upper-case
// letters, digits and the allowed characters.
status_code make_8_3_name(const char* name, char base[kBaseNameLength],
	char extension[kExtensionLength]);

}	// namespace FATFS

#endif
