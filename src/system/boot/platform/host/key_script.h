#ifndef KELVO_HOST_KEY_SCRIPT_H
#define KELVO_HOST_KEY_SCRIPT_H

// Scripted key presses for the host console, written as a comma-separated
// list: up, down, left, right, home, end, pgup, pgdn, enter, esc, space, tab,
// backspace, f1 to f12, a number such as 0x61, or text:CHARACTERS (one key
// per character; the text runs to the next comma).

#include <system/defs.h>

#define KEY_SCRIPT_MAX_KEYS 1024

struct KeyScript {
	int32 keys[KEY_SCRIPT_MAX_KEYS];
	int32 count;
	int32 next;
};

// Parses a key sequence; on failure stores the offending token's position.
status_code key_script_parse(const char* text, KeyScript* script,
	size_t* errorOffset);

#endif
