// A growable NUL-terminated text.

#include <boot/string_buffer.h>

#include <stdlib.h>
#include <string.h>

// Builds text in one heap block that grows on demand. Both outer Append() forms end in the one
// taking a length, which calls _Reserve() before it copies, so a failed append returns false and
// leaves the old text intact. The block is NULL until the first successful append.
static const size_t kInitialCapacity = 32;


StringBuffer::StringBuffer()
	:
	fText(NULL),
	fLength(0),
	fCapacity(0)
{
}


StringBuffer::~StringBuffer()
{
	free(fText);
}


bool
StringBuffer::Append(const char* text)
{
	return text == NULL || Append(text, strlen(text));
}


bool
StringBuffer::Append(const char* text, size_t length)
{
	if (!_Reserve(length))
		return false;
	memcpy(fText + fLength, text, length);
	fLength += length;
	fText[fLength] = '\0';
	return true;
}


bool
StringBuffer::Append(char c)
{
	return Append(&c, 1);
}


void
StringBuffer::Truncate(size_t length)
{
	if (length >= fLength)
		return;
	fLength = length;
	fText[fLength] = '\0';
}


// Makes room for length more characters and the terminator; the capacity
// doubles from its initial size until they fit.
bool
StringBuffer::_Reserve(size_t length)
{
	// Tested by subtraction, since fLength + length + 1 could wrap to a small number.
	if (length > ~(size_t)0 - fLength - 1)
		return false;
	size_t needed = fLength + length + 1;
	if (fText != NULL && needed <= fCapacity)
		return true;

	size_t capacity = fCapacity != 0 ? fCapacity : kInitialCapacity;
	// From 32, a need of 70 gives 64, then 128.
	while (capacity < needed) {
		if (capacity > ~(size_t)0 / 2)
			return false;
		capacity *= 2;
	}
	char* text = (char*)realloc(fText, capacity);
	if (text == NULL)
		return false;
	fText = text;
	fCapacity = capacity;
	return true;
}
