#ifndef KELVO_BOOT_DRIVER_SETTINGS_PARSER_H
#define KELVO_BOOT_DRIVER_SETTINGS_PARSER_H

// The grammar of settings texts, below the handles of driver_settings.h.

#include <boot/driver_settings.h>

// Blocks may nest this deep; parameters at level 0 are the top-level ones.
#define MAX_DRIVER_SETTINGS_LEVEL 8

// Parses a writable NUL-terminated text in place: word ends are overwritten
// with NUL and escapes removed, and the names and values point into the
// text, which must outlive the tree. Nothing is read past the terminator. On
// failure the tree is released and the settings are left empty.
status_code parse_driver_settings_text(char* text, driver_settings* settings);

// Releases the arrays of a tree, not the text it points into.
void free_driver_parameters(driver_parameter* parameters, int32 count);

#endif
