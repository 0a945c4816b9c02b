#ifndef KELVO_SUPPORT_STRING_HASH_H
#define KELVO_SUPPORT_STRING_HASH_H

// The hash of a name for the package file system's tables: at most
// maxLength characters, up to the first NUL.

#include <system/defs.h>

uint32 hash_hash_string_part(const char* string, size_t maxLength);

#endif
