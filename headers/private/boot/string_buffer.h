#ifndef KELVO_BOOT_STRING_BUFFER_H
#define KELVO_BOOT_STRING_BUFFER_H

// A growable text that is always NUL-terminated. Its heap memory is taken at
// the first append, so a global buffer may be constructed before the heap
// exists.

#include <system/defs.h>

class StringBuffer {
public:
	StringBuffer();
	~StringBuffer();

	// Each returns false when memory ran out; the text then stays as it was.
	bool Append(const char* text);
	bool Append(const char* text, size_t length);
	bool Append(char c);

	// Cuts the text back to length characters, if it is longer.
	void Truncate(size_t length);

	const char* String() const { return fText != NULL ? fText : ""; }
	size_t Length() const { return fLength; }
	size_t Capacity() const { return fCapacity; }

private:
	StringBuffer(const StringBuffer&) = delete;
	StringBuffer& operator=(const StringBuffer&) = delete;

	bool _Reserve(size_t length);

	char* fText;
	size_t fLength;
	size_t fCapacity;
};

#endif
