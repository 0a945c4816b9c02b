#ifndef KELVO_HOST_JSON_OUTPUT_H
#define KELVO_HOST_JSON_OUTPUT_H

// The text loader-host prints, and the one JSON writer of its
// machine-readable output. Strings are escaped for quotes, backslashes and
// control characters; valid UTF-8 passes through unchanged, and every byte
// that is not part of a valid UTF-8 sequence is written as \u00XX with its
// value, so the output is always valid JSON.

#include <boot/string_buffer.h>
#include <system/defs.h>

// Output text built up before it is written; appends remember a failure
// instead of reporting each.
class OutputText {
public:
	OutputText() : fComplete(true) {}

	void Append(const char* text) { fComplete &= fText.Append(text); }
	void Append(const char* text, size_t length)
		{ fComplete &= fText.Append(text, length); }
	void AppendInteger(int64 value);
	// a string quoted and escaped as in JSON; null gives null
	void AppendQuoted(const char* text);

	// Empties the text; a failure stays remembered.
	void Clear() { fText.Truncate(0); }

	bool IsComplete() const { return fComplete; }
	const char* String() const { return fText.String(); }
	size_t Length() const { return fText.Length(); }

private:
	StringBuffer fText;
	bool fComplete;
};


// Writes values into an OutputText, with the commas between elements and
// the indentation of nested containers. A container is laid out either one
// element per line (indented two spaces per level) or on one line; an empty
// one is "[]" or "{}". Streamed output may take the text away (Clear) between
// elements.
class JsonWriter {
public:
	enum Layout {
		kLines,
		kOneLine
	};

	// deeper than the settings trees (two levels per block) and the listings
	static const int32 kMaxDepth = 32;

	JsonWriter(OutputText& text);

	void BeginArray(Layout layout = kLines) { _Begin('[', layout); }
	void EndArray() { _End(']'); }
	void BeginObject(Layout layout = kLines) { _Begin('{', layout); }
	void EndObject() { _End('}'); }

	// The key of the next member of an object.
	void Key(const char* key);

	void String(const char* value);		// null gives null
	void Integer(int64 value);
	void Bool(bool value);
	void Null();

	// Ends the document with a line feed once the outermost container
	// is closed.
	void EndDocument() { fText.Append("\n"); }

private:
	struct Level {
		Layout layout;
		bool empty;
	};

	void _BeforeValue();
	void _Begin(char opening, Layout layout);
	void _End(char closing);
	void _Indent(int32 depth);

	OutputText& fText;
	Level fLevels[kMaxDepth];
	int32 fDepth;
	bool fAfterKey;
};

#endif
