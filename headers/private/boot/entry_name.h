#ifndef KELVO_BOOT_ENTRY_NAME_H
#define KELVO_BOOT_ENTRY_NAME_H

#include <system/defs.h>

// Whether the length bytes at name can name a directory entry: a listed
// entry must be reachable by the path that shows it, so the name is not
// empty, not "." or "..", and holds neither '/' nor a NUL byte. File
// systems skip (and log) entries whose stored names fail this.
bool is_valid_entry_name(const char* name, size_t length);

// The same for a NUL-terminated name.
bool is_valid_entry_name(const char* name);

#endif
