#ifndef KELVO_HOST_JSON_OUTPUT_H
#define KELVO_HOST_JSON_OUTPUT_H

// JSON text built up for loader-host's output. Strings are escaped for
// quotes, backslashes and control characters; valid UTF-8 passes through
// unchanged, and every byte that is not part of a valid UTF-8 sequence is
// written as \u00XX with its value, so the output is always valid JSON.

#include <boot/string_buffer.h>
#include <system/defs.h>

// Appends remember a failure instead of reporting each.
class JsonText {
public:
	JsonText() : fComplete(true) {}

	void Append(const char* text) { fComplete &= fText.Append(text); }
	void Append(const char* text, size_t length)
		{ fComplete &= fText.Append(text, length); }
	void Indent(int32 level);

	// a quoted string; null gives null
	void AppendString(const char* text);
	void AppendInteger(int64 value);
	void AppendBool(bool value) { Append(value ? "true" : "false"); }

	bool IsComplete() const { return fComplete; }
	const char* String() const { return fText.String(); }
	size_t Length() const { return fText.Length(); }

private:
	StringBuffer fText;
	bool fComplete;
};

#endif
