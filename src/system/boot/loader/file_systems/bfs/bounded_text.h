#ifndef KELVO_BFS_BOUNDED_TEXT_H
#define KELVO_BFS_BOUNDED_TEXT_H

#include <string.h>

namespace BFS {

// Copies a text from disk, whose terminator may be missing within its
// field of textSize bytes, cut to the buffer and always terminated.
inline void
copy_bounded_text(char* buffer, size_t bufferSize, const char* text,
	size_t textSize)
{
	if (bufferSize == 0)
		return;
	size_t length = strnlen(text, textSize);
	if (length > bufferSize - 1)
		length = bufferSize - 1;
	memcpy(buffer, text, length);
	buffer[length] = '\0';
}

}	// namespace BFS

#endif
