// JSON text for loader-host's output.

#include "json_output.h"

#include <stdio.h>

namespace {

bool
is_continuation(uint8 byte, uint8 low = 0x80, uint8 high = 0xbf)
{
	return byte >= low && byte <= high;
}


// The length of the valid UTF-8 sequence of two to four bytes at text, or
// 0: overlong forms, surrogates and values beyond U+10FFFF are not valid.
size_t
utf8_sequence_length(const uint8* text)
{
	uint8 lead = text[0];
	if (lead >= 0xc2 && lead <= 0xdf)
		return is_continuation(text[1]) ? 2 : 0;
	if (lead >= 0xe0 && lead <= 0xef) {
		uint8 low = lead == 0xe0 ? 0xa0 : 0x80;
		uint8 high = lead == 0xed ? 0x9f : 0xbf;
		return is_continuation(text[1], low, high) && is_continuation(text[2])
			? 3 : 0;
	}
	if (lead >= 0xf0 && lead <= 0xf4) {
		uint8 low = lead == 0xf0 ? 0x90 : 0x80;
		uint8 high = lead == 0xf4 ? 0x8f : 0xbf;
		return is_continuation(text[1], low, high) && is_continuation(text[2])
			&& is_continuation(text[3]) ? 4 : 0;
	}
	return 0;
}


const char*
short_escape(uint8 c)
{
	switch (c) {
		case '"':
			return "\\\"";
		case '\\':
			return "\\\\";
		case '\b':
			return "\\b";
		case '\f':
			return "\\f";
		case '\n':
			return "\\n";
		case '\r':
			return "\\r";
		case '\t':
			return "\\t";
	}
	return NULL;
}

}	// namespace


void
JsonText::Indent(int32 level)
{
	for (int32 i = 0; i < level; i++)
		Append("  ");
}


void
JsonText::AppendString(const char* text)
{
	if (text == NULL) {
		Append("null");
		return;
	}
	Append("\"");
	const uint8* pos = (const uint8*)text;
	while (*pos != '\0') {
		size_t sequence = utf8_sequence_length(pos);
		if (sequence > 0) {
			Append((const char*)pos, sequence);
			pos += sequence;
			continue;
		}
		uint8 c = *pos++;
		if (const char* escape = short_escape(c))
			Append(escape);
		else if (c < 0x20 || c >= 0x7f) {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\u%04x", c);
			Append(escape);
		} else
			Append((const char*)&c, 1);
	}
	Append("\"");
}


void
JsonText::AppendInteger(int64 value)
{
	char number[24];
	snprintf(number, sizeof(number), "%lld", (long long)value);
	Append(number);
}
