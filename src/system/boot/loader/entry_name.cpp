// The rule every listed directory entry's name follows.

#include <string.h>

#include <boot/entry_name.h>


// Accepts a non-empty name other than "." and ".." that has no slash or NUL among its length
// bytes; the second form measures a terminated string first.
bool
is_valid_entry_name(const char* name, size_t length)
{
	if (name == NULL || length == 0)
		return false;
	if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
		return false;
	for (size_t i = 0; i < length; i++) {
		if (name[i] == '/' || name[i] == '\0')
			return false;
	}
	return true;
}


bool
is_valid_entry_name(const char* name)
{
	return name != NULL && is_valid_entry_name(name, strlen(name));
}
