#ifndef KELVO_BOOT_DRIVER_SETTINGS_PARSER_H
#define KELVO_BOOT_DRIVER_SETTINGS_PARSER_H

// The grammar of settings texts, below the handles of driver_settings.h.

#include <boot/driver_settings.h>

// Blocks may nest this deep; parameters at level 0 are the top-level ones.
#define MAX_DRIVER_SETTINGS_LEVEL 8

// Parses a writable NUL-terminated text in place: word ends are overwritten
// with NUL and escapes removed, and the names and values point into the
// text, which must outlive the tree. Nothing is read past the terminator. On
// failure the tree is released and the settings are left empty, and
// *_failureOffset (when given) is set to the offset of what failed: an
// unclosed quote, a backslash at the end, a '}' without a block, the '{'
// of a block nested too deep or of the innermost block the text ends in.
status_code parse_driver_settings_text(char* text, driver_settings* settings,
	size_t* _failureOffset = NULL);

// The line (from 1) of the character at offset in a text as it was before
// parsing, for telling where a parse failed.
int32 driver_settings_line_of(const char* text, size_t offset);

// Releases the arrays of a tree, not the text it points into.
void free_driver_parameters(driver_parameter* parameters, int32 count);

#endif
