#ifndef KELVO_LOADER_PAGER_H
#define KELVO_LOADER_PAGER_H

// A full-screen viewer for long texts (the logs of the debug menu): one
// screen of display lines and a status line, scrolled by keys until q or
// Escape.

#include <system/defs.h>

class PagerTextSource {
public:
	virtual ~PagerTextSource();

	virtual size_t BytesAvailable() const = 0;
	// The text is not consumed; 0 at or past the end.
	virtual size_t Read(size_t offset, void* buffer, size_t size) const = 0;
};

// A flat text in memory.
class MemoryTextSource : public PagerTextSource {
public:
	MemoryTextSource(const char* text, size_t size);

	virtual size_t BytesAvailable() const;
	virtual size_t Read(size_t offset, void* buffer, size_t size) const;

private:
	const char* fText;
	size_t fSize;
};

#define PAGER_LINE_BUFFER_SIZE 256

// One display line of at most width characters from offset, with bytes
// that are not printable shown as '.' and NUL bytes as spaces, into a
// PAGER_LINE_BUFFER_SIZE buffer. The number of source bytes the line used
// (its line feed included), 0 at the end of the text.
size_t pager_next_line(const PagerTextSource& source, size_t width,
	size_t offset, char* line);

void pager(const PagerTextSource& source);

#endif
