// Parsing of the --keys sequence.

#include "key_script.h"

#include <stdlib.h>
#include <string.h>

#include <boot/key_codes.h>

namespace {

// Each entry stands for one whole token. Names are matched with their case, and a code may occur
// more than once.
struct NamedKey {
	const char* name;
	int32 code;
};

// Function keys have no key code of their own: the console reports 0.
const NamedKey kNamedKeys[] = {
	{ "up", KEY_CURSOR_UP },
	{ "down", KEY_CURSOR_DOWN },
	{ "left", KEY_CURSOR_LEFT },
	{ "right", KEY_CURSOR_RIGHT },
	{ "home", KEY_HOME },
	{ "end", KEY_END },
	{ "pgup", KEY_PAGE_UP },
	{ "pgdn", KEY_PAGE_DOWN },
	{ "enter", KEY_ENTER },
	{ "esc", KEY_ESCAPE },
	{ "space", KEY_SPACE },
	{ "tab", KEY_TAB },
	{ "backspace", KEY_BACKSPACE },
	{ "f1", 0 }, { "f2", 0 }, { "f3", 0 }, { "f4", 0 }, { "f5", 0 },
	{ "f6", 0 }, { "f7", 0 }, { "f8", 0 }, { "f9", 0 }, { "f10", 0 },
	{ "f11", 0 }, { "f12", 0 },
};

// Its length is taken with sizeof less one for the terminator, which works only while this is an
// array and not a pointer.
const char kTextPrefix[] = "text:";


bool
add_key(KeyScript* script, int32 key)
{
	if (script->count >= KEY_SCRIPT_MAX_KEYS)
		return false;
	script->keys[script->count++] = key;
	return true;
}


// Tries the text prefix, then the names, then a number. The token is not terminated, so length
// decides where it ends. "text:" alone adds no key and is accepted.
bool
parse_token(const char* token, size_t length, KeyScript* script)
{
	size_t prefixLength = sizeof(kTextPrefix) - 1;
	if (length >= prefixLength && strncmp(token, kTextPrefix, prefixLength) == 0) {
		for (size_t i = prefixLength; i < length; i++) {
			// Through uint8, bytes from 0x80 become 128 to 255 and not negative codes.
			if (!add_key(script, (uint8)token[i]))
				return false;
		}
		return true;
	}

	for (const NamedKey& key : kNamedKeys) {
		if (strlen(key.name) == length && strncmp(token, key.name, length) == 0)
			return add_key(script, key.code);
	}

	char* end;
	unsigned long value = strtoul(token, &end, 0);
	// strtoul knows nothing of length, so its end has to meet the token's: "12ab" is refused. The
	// limit keeps the value within a positive int32.
	if (length == 0 || end != token + length || value > 0x7fffffff)
		return false;
	return add_key(script, (int32)value);
}

}	// namespace


// The position counts bytes from the start of text: "up,foo" fails with 3. Keys parsed before the
// failure remain in the script.
status_code
key_script_parse(const char* text, KeyScript* script, size_t* errorOffset)
{
	script->count = 0;
	script->next = 0;
	const char* token = text;
	for (;;) {
		const char* end = strchr(token, ',');
		size_t length = end != NULL ? (size_t)(end - token) : strlen(token);
		if (!parse_token(token, length, script)) {
			*errorOffset = token - text;
			return STATUS_BAD_DATA;
		}
		if (end == NULL)
			return STATUS_OK;
		token = end + 1;
	}
}
