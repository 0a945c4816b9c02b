#ifndef KELVO_UTF16_CONVERSION_H
#define KELVO_UTF16_CONVERSION_H

#include <system/defs.h>

// Converts UTF-16 code units to UTF-8, up to nameLength units or a 0 unit.
// An unpaired surrogate ends the conversion. The output is cut one byte
// before the end of the buffer, possibly inside a sequence, and terminated
// when bufferSize is not 0. Returns the bytes stored, the terminator
// included.
size_t to_utf8(const uint16* name, size_t nameLength, char* buffer,
	size_t bufferSize);

#endif
