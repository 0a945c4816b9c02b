#ifndef KELVO_LOADER_SIZE_NOTATION_H
#define KELVO_LOADER_SIZE_NOTATION_H

#include <system/defs.h>

// A byte count in the menus' short notation: "512 B", "1.50 KB", "3 MB".
// 32 bytes hold every value.
#define SIZE_NOTATION_LENGTH 32

void size_to_string(off_t size, char* buffer, size_t bufferSize);

#endif
