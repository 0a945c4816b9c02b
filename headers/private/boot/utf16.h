#ifndef KELVO_BOOT_UTF16_H
#define KELVO_BOOT_UTF16_H

// UTF-16 names on disk (GPT partition names, FAT long names) as UTF-8, and
// UTF-8 names cut to fit a buffer.

#include <system/defs.h>

// Converts UTF-16 code units to UTF-8, up to unitCount units or a 0 unit; a
// surrogate pair becomes one four-byte sequence. An unpaired surrogate ends
// the conversion, and so does a character whose sequence does not fit
// before the terminator: the output is always whole characters, terminated
// when bufferSize is not 0. Returns the bytes stored, the terminator
// included. complete, when given, tells whether every unit up to the end of
// the input was converted.
size_t to_utf8(const uint16* units, size_t unitCount, char* buffer,
	size_t bufferSize, bool* complete = NULL);

// Copies the UTF-8 text up to its last whole character that fits before the
// terminator; terminated when bufferSize is not 0. Returns the bytes copied.
size_t copy_utf8(char* buffer, const char* text, size_t bufferSize);

#endif
