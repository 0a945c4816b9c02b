// The pager: the text is cut into display lines afresh for every screen, so
// that nothing but the source needs to be kept.

#include "pager.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <boot/console.h>
#include <boot/key_codes.h>
#include <boot/platform.h>


// Counts the display lines once, then waits for keys, works out a new top line and redraws if it
// moved. No line offsets are stored: each redraw walks the text from its start to the top line.
// Counting and drawing both cut lines with pager_next_line() at the same width, so their line
// numbers agree.
PagerTextSource::~PagerTextSource()
{
}


MemoryTextSource::MemoryTextSource(const char* text, size_t size)
	:
	fText(text),
	fSize(size)
{
}


size_t
MemoryTextSource::BytesAvailable() const
{
	return fSize;
}


size_t
MemoryTextSource::Read(size_t offset, void* buffer, size_t size) const
{
	if (offset >= fSize)
		return 0;
	// Comparing with the remainder avoids the sum offset + size, which could overflow.
	if (size > fSize - offset)
		size = fSize - offset;
	memcpy(buffer, fText + offset, size);
	return size;
}


size_t
pager_next_line(const PagerTextSource& source, size_t width, size_t offset,
	char* line)
{
	size_t bytesRead = source.Read(offset, line, PAGER_LINE_BUFFER_SIZE - 1);
	if (bytesRead == 0)
		return 0;
	line[bytesRead] = '\0';
	// NULs have to go before the strchr() below, which would otherwise stop at the first one and
	// miss a later line feed.
	for (size_t i = 0; i < bytesRead; i++) {
		if (line[i] == '\0')
			line[i] = ' ';
	}

	const char* lineFeed = strchr(line, '\n');
	size_t length = lineFeed != NULL ? lineFeed - line : bytesRead;
	bool endsAtLineFeed = lineFeed != NULL;
	// At width 80, a line of 100 characters is shown as 80 and then 20. One of exactly 80 still
	// takes its line feed along and uses 81 bytes, so no empty line follows it.
	if (length > width) {
		length = width;
		endsAtLineFeed = false;
	}

	for (size_t i = 0; i < length; i++) {
		if (!isprint((unsigned char)line[i]))
			line[i] = '.';
	}
	line[length] = '\0';
	// An empty line uses 1 byte for its line feed, which keeps it distinct from the 0 at the end
	// of the text.
	return length + (endsAtLineFeed ? 1 : 0);
}


namespace {

int32
count_lines(const PagerTextSource& source, size_t width)
{
	char line[PAGER_LINE_BUFFER_SIZE];
	int32 count = 0;
	size_t offset = 0;
	while (size_t used = pager_next_line(source, width, offset, line)) {
		offset += used;
		count++;
	}
	return count;
}


void
draw_screen(const PagerTextSource& source, int32 width, int32 height,
	int32 top, int32 lineCount)
{
	char line[PAGER_LINE_BUFFER_SIZE];
	size_t offset = 0;
	for (int32 i = 0; i < top; i++)
		offset += pager_next_line(source, width, offset, line);

	console_clear_screen();
	for (int32 row = 0; row < height - 1; row++) {
		size_t used = pager_next_line(source, width, offset, line);
		if (used == 0)
			break;
		offset += used;
		console_set_cursor(0, row);
		printf("%s\n", line);
	}

	// The index of the last line shown, counted from 0. With height 25, top 0 and 100 lines it is
	// 23, and the status line says 24%.
	int32 last = top + height - 2 < lineCount - 1
		? top + height - 2 : lineCount - 1;
	int32 percent = lineCount > 0 ? (last + 1) * 100 / lineCount : 100;
	console_set_cursor(0, height - 1);
	console_set_color(CONSOLE_BLACK, CONSOLE_LIGHT_GRAY);
	printf("%d - %d  %d%%", (int)top, (int)last, (int)percent);
	console_set_color(CONSOLE_WHITE, CONSOLE_BLACK);
}


// The new top line for a key; false for a key that leaves the pager.
bool
scroll_for_key(int key, int32 height, int32 lineCount, int32& top)
{
	switch (key) {
		case KEY_CURSOR_UP:
		case 'k':
		case 'K':
			top--;
			break;
		case KEY_CURSOR_DOWN:
		case 'j':
		case 'J':
		case KEY_ENTER:
			top++;
			break;
		case KEY_PAGE_UP:
			top -= height - 1;
			break;
		case KEY_PAGE_DOWN:
			top += height - 1;
			break;
		case KEY_HOME:
			top = 0;
			break;
		case KEY_END:
			// Deliberately too far; the clamp below pulls it back to the last full screen, for
			// example from 100 to 76 at height 25.
			top = lineCount;
			break;
		case 'q':
		case 'Q':
		case KEY_ESCAPE:
			return false;
	}
	if (top > lineCount - (height - 1))
		top = lineCount - (height - 1);
	// Must come after the upper clamp, which goes negative when the text is shorter than the
	// screen.
	if (top < 0)
		top = 0;
	return true;
}

}	// namespace


void
pager(const PagerTextSource& source)
{
	console_set_cursor(0, 0);
	int32 width = console_width();
	int32 height = console_height();
	int32 lineCount = count_lines(source, width);

	int32 top = 0;
	draw_screen(source, width, height, top, lineCount);
	while (true) {
		int32 newTop = top;
		if (!scroll_for_key(console_wait_for_key(), height, lineCount, newTop))
			return;
		if (newTop != top) {
			top = newTop;
			draw_screen(source, width, height, top, lineCount);
		}
	}
}
