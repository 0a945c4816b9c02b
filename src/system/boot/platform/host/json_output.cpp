// loader-host's output text and its JSON writer.

#include "json_output.h"

#include <stdio.h>

#include <boot/platform.h>

namespace {

// Builds JSON text: OutputText appends numbers and quoted strings, and JsonWriter adds the commas,
// line breaks and indentation around them. Each value, key or opening bracket first passes through
// _BeforeValue, which looks at the innermost open container to choose the separator. Containers
// form a stack of levels, pushed by _Begin and popped by _End, so the two must be called in pairs.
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
		// The second byte's range is narrowed here: after 0xe0 a byte below 0xa0 would be
		// overlong, after 0xed one above 0x9f a surrogate.
		uint8 low = lead == 0xe0 ? 0xa0 : 0x80;
		uint8 high = lead == 0xed ? 0x9f : 0xbf;
		// The checks stop at the first mismatch, and a terminating null is no continuation byte,
		// so a cut-off sequence is not read past its end.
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
OutputText::AppendInteger(int64 value)
{
	char number[24];
	snprintf(number, sizeof(number), "%lld", (long long)value);
	Append(number);
}


void
OutputText::AppendQuoted(const char* text)
{
	if (text == NULL) {
		Append("null");
		return;
	}
	Append("\"");
	const uint8* pos = (const uint8*)text;
	while (*pos != '\0') {
		// Plain ASCII gives 0 too and is handled bytewise below.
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


JsonWriter::JsonWriter(OutputText& text)
	:
	fText(text),
	fDepth(0),
	fAfterKey(false)
{
}


void
JsonWriter::Key(const char* key)
{
	_BeforeValue();
	fText.AppendQuoted(key);
	fText.Append(": ");
	// Makes the next _BeforeValue add nothing, so the value follows its key without a comma.
	fAfterKey = true;
}


void
JsonWriter::String(const char* value)
{
	_BeforeValue();
	fText.AppendQuoted(value);
}


void
JsonWriter::Integer(int64 value)
{
	_BeforeValue();
	fText.AppendInteger(value);
}


void
JsonWriter::Bool(bool value)
{
	_BeforeValue();
	fText.Append(value ? "true" : "false");
}


void
JsonWriter::Null()
{
	_BeforeValue();
	fText.Append("null");
}


// A value right after its key follows on the same line; any other element
// of a container is separated from the one before.
void
JsonWriter::_BeforeValue()
{
	if (fAfterKey) {
		fAfterKey = false;
		return;
	}
	if (fDepth == 0)
		return;
	Level& level = fLevels[fDepth - 1];
	if (!level.empty)
		fText.Append(",");
	// In a kLines container at depth 1, the first element gets a newline and two spaces, the
	// second a comma before them.
	if (level.layout == kLines) {
		fText.Append("\n");
		_Indent(fDepth);
	} else if (!level.empty)
		fText.Append(" ");
	level.empty = false;
}


void
JsonWriter::_Begin(char opening, Layout layout)
{
	// Must run before the new level is pushed, since the separator belongs to the enclosing
	// container.
	_BeforeValue();
	if (fDepth == kMaxDepth)
		panic("loader-host: JSON nested deeper than %d", (int)kMaxDepth);
	// a container inside a one-line container stays on that line
	if (fDepth > 0 && fLevels[fDepth - 1].layout == kOneLine)
		layout = kOneLine;
	fLevels[fDepth++] = { layout, true };
	fText.Append(&opening, 1);
}


void
JsonWriter::_End(char closing)
{
	// The depth drops first, so the closing bracket lines up with the line that opened the
	// container; an empty one closes on the same line.
	Level& level = fLevels[--fDepth];
	if (!level.empty && level.layout == kLines) {
		fText.Append("\n");
		_Indent(fDepth);
	}
	fText.Append(&closing, 1);
}


void
JsonWriter::_Indent(int32 depth)
{
	for (int32 i = 0; i < depth; i++)
		fText.Append("  ");
}
