// The pager: display lines cut from a text, and paging through them on a
// console grid with scripted keys.

#include <stdio.h>
#include <string.h>

#include <boot/key_codes.h>
#include <boot/vfs.h>
#include <host/host_platform.h>

#include "heap_setup.h"
#include "pager.h"
#include "syslog_buffer.h"
#include "test.h"

namespace {

// A console of 20 columns and 6 rows that keeps what is written.
class GridConsole : public ConsoleNode {
public:
	static const int32 kWidth = 20;
	static const int32 kHeight = 6;

	GridConsole() : fX(0), fY(0), fClears(0) { ClearScreen(); }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		return STATUS_ERROR;
	}

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize)
	{
		const char* text = (const char*)buffer;
		for (size_t i = 0; i < bufferSize; i++) {
			if (text[i] == '\n') {
				fX = 0;
				fY++;
			} else if (fX < kWidth && fY < kHeight)
				fRows[fY][fX++] = text[i];
		}
		return bufferSize;
	}

	virtual void ClearScreen()
	{
		memset(fRows, ' ', sizeof(fRows));
		for (int32 y = 0; y < kHeight; y++)
			fRows[y][kWidth] = '\0';
		fClears++;
	}
	virtual int32 Width() { return kWidth; }
	virtual int32 Height() { return kHeight; }
	virtual void SetCursor(int32 x, int32 y) { fX = x; fY = y; }
	virtual void SetCursorVisible(bool visible) {}
	virtual void SetColors(int32 foreground, int32 background) {}

	// The row without its trailing spaces.
	const char* Row(int32 y)
	{
		static char row[kWidth + 1];
		strlcpy(row, fRows[y], sizeof(row));
		for (int32 x = kWidth - 1; x >= 0 && row[x] == ' '; x--)
			row[x] = '\0';
		return row;
	}

	int32 Clears() const { return fClears; }

private:
	char fRows[kHeight][kWidth + 1];
	int32 fX;
	int32 fY;
	int32 fClears;
};


// Runs the pager on the text with the keys (ending with 'q') on a fresh
// grid.
void
run_pager(GridConsole& console, const PagerTextSource& source,
	const int32* keys, int32 count)
{
	KeyScript& script = gHostOptions.keys;
	script.count = 0;
	script.next = 0;
	for (int32 i = 0; i < count; i++)
		script.keys[script.count++] = keys[i];
	script.keys[script.count++] = 'q';

	ConsoleNode* savedConsole = gConsoleNode;
	FILE* savedOutput = stdout;
	gConsoleNode = &console;
	stdout = &console;
	pager(source);
	gConsoleNode = savedConsole;
	stdout = savedOutput;
}


// "line 0\nline 1\n..." with count lines.
size_t
numbered_lines(char* text, size_t size, int32 count)
{
	size_t length = 0;
	for (int32 i = 0; i < count; i++)
		length += snprintf(text + length, size - length, "line %d\n", (int)i);
	return length;
}

}	// namespace


TEST(Pager, DisplayLines)
{
	static const struct {
		const char* text;
		size_t size;
		size_t width;
		const char* line;
		size_t used;
	} kCases[] = {
		{ "", 0, 80, "", 0 },
		{ "abc", 3, 80, "abc", 3 },
		{ "abc\ndef", 7, 80, "abc", 4 },
		{ "\nx", 2, 80, "", 1 },
		{ "abcdef\n", 7, 4, "abcd", 4 },		// continues on the next line
		{ "abcd\n", 5, 4, "abcd", 5 },
		{ "a\tb\rc\x01\x7f\xff\n", 9, 80, "a.b.c...", 9 },
		{ "a\0b\n", 4, 80, "a b", 4 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		MemoryTextSource source(kCases[i].text, kCases[i].size);
		char line[PAGER_LINE_BUFFER_SIZE];
		EXPECT_EQ(pager_next_line(source, kCases[i].width, 0, line),
			kCases[i].used);
		if (kCases[i].used > 0)
			EXPECT_STREQ(line, kCases[i].line);
	}
	test_clear_context();
}


TEST(Pager, LongLinesTakeSeveralDisplayLines)
{
	// 300 characters on 80 columns: 80, 80, 80 and the last 60
	char text[301];
	memset(text, 'x', 300);
	text[300] = '\n';
	MemoryTextSource source(text, sizeof(text));
	char line[PAGER_LINE_BUFFER_SIZE];
	size_t offset = 0;
	int32 lines = 0;
	while (size_t used = pager_next_line(source, 80, offset, line)) {
		offset += used;
		lines++;
	}
	EXPECT_EQ(lines, 4);
	EXPECT_EQ(offset, sizeof(text));
}


TEST(Pager, ShortTextIgnoresScrolling)
{
	GridConsole console;
	MemoryTextSource source("one\ntwo\n", 8);
	static const int32 kKeys[] = { KEY_CURSOR_DOWN, KEY_PAGE_DOWN, KEY_END,
		'j', KEY_ENTER };
	run_pager(console, source, kKeys, TEST_CASE_COUNT(kKeys));
	EXPECT_STREQ(console.Row(0), "one");
	EXPECT_STREQ(console.Row(1), "two");
	EXPECT_STREQ(console.Row(5), "0 - 1  100%");
	// drawn once (one clear from the grid's construction)
	EXPECT_EQ(console.Clears(), 2);
}


TEST(Pager, EmptyText)
{
	GridConsole console;
	MemoryTextSource source("", 0);
	run_pager(console, source, NULL, 0);
	EXPECT_STREQ(console.Row(0), "");
	EXPECT_STREQ(console.Row(5), "0 - -1  100%");
}


TEST(Pager, PagesAndScrolls)
{
	// 20 lines, 5 shown at a time (the sixth row is the status line)
	char text[256];
	size_t size = numbered_lines(text, sizeof(text), 20);
	MemoryTextSource source(text, size);
	static const struct {
		int32 keys[4];
		int32 count;
		const char* first;
		const char* status;
	} kCases[] = {
		{ {}, 0, "line 0", "0 - 4  25%" },
		{ { KEY_CURSOR_DOWN }, 1, "line 1", "1 - 5  30%" },
		{ { 'j', 'J', KEY_ENTER }, 3, "line 3", "3 - 7  40%" },
		{ { 'j', 'k' }, 2, "line 0", "0 - 4  25%" },
		{ { KEY_CURSOR_UP }, 1, "line 0", "0 - 4  25%" },
		{ { KEY_PAGE_DOWN }, 1, "line 5", "5 - 9  50%" },
		{ { KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_PAGE_DOWN }, 4,
			"line 15", "15 - 19  100%" },
		{ { KEY_END }, 1, "line 15", "15 - 19  100%" },
		// exactly one screen back from the last full screen
		{ { KEY_END, KEY_PAGE_UP }, 2, "line 10", "10 - 14  75%" },
		{ { KEY_END, 'K', KEY_HOME }, 3, "line 0", "0 - 4  25%" },
		{ { KEY_END, KEY_CURSOR_DOWN }, 2, "line 15", "15 - 19  100%" },
		{ { 'x', KEY_TAB }, 2, "line 0", "0 - 4  25%" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		GridConsole console;
		run_pager(console, source, kCases[i].keys, kCases[i].count);
		EXPECT_STREQ(console.Row(0), kCases[i].first);
		EXPECT_STREQ(console.Row(5), kCases[i].status);
	}
	test_clear_context();
}


TEST(Pager, QuitKeys)
{
	static const int32 kQuitKeys[] = { 'q', 'Q', KEY_ESCAPE };
	MemoryTextSource source("text\n", 5);
	for (size_t i = 0; i < TEST_CASE_COUNT(kQuitKeys); i++) {
		test_set_context("key %d", (int)kQuitKeys[i]);
		GridConsole console;
		// the quit key comes before the scroll key; 'q' after it is unused
		int32 keys[] = { kQuitKeys[i], KEY_CURSOR_DOWN };
		run_pager(console, source, keys, 2);
		EXPECT_EQ(gHostOptions.keys.next, 1);
	}
	test_clear_context();
}


TEST(SyslogRingBuffer, ReadsAcrossTheWrap)
{
	struct {
		syslog_ring_buffer_header header;
		char data[8];
	} buffer = { { 6, 5, 8 }, { 'd', 'e', 'f', 'x', 'x', 'x', 'a', 'b' } };
	// "ab" at the end of the data, then "def" from its start
	SyslogRingBuffer ring(&buffer, sizeof(buffer.data));
	ASSERT_EQ(ring.Readable(), 5u);
	char text[8] = {};
	EXPECT_EQ(ring.Peek(0, text, sizeof(text)), 5u);
	EXPECT_MEMEQ(text, "abdef", 5);
	EXPECT_EQ(ring.Peek(1, text, 2), 2u);
	EXPECT_MEMEQ(text, "bd", 2);
	EXPECT_EQ(ring.Peek(5, text, 2), 0u);

	iovec runs[2];
	ASSERT_EQ(ring.GetRuns(runs), 2);
	EXPECT_EQ(runs[0].iov_len, 2u);
	EXPECT_EQ(runs[1].iov_len, 3u);
	EXPECT_MEMEQ(runs[1].iov_base, "def", 3);
}


TEST(SyslogRingBuffer, HeadersOutsideTheAreaHoldNothing)
{
	static const struct {
		int32 first;
		int32 in;
		int32 size;
		size_t readable;
	} kCases[] = {
		{ 0, 8, 8, 8 },
		{ 0, 0, 8, 0 },
		{ 0, 9, 8, 0 },			// more stored than it holds
		{ 8, 1, 8, 0 },			// the oldest byte past the data
		{ -1, 1, 8, 0 },
		{ 0, -1, 8, 0 },
		{ 0, 1, 0, 0 },
		{ 0, 1, 9, 0 },			// larger than the area it lies in
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		struct {
			syslog_ring_buffer_header header;
			char data[8];
		} buffer = { { kCases[i].first, kCases[i].in, kCases[i].size }, {} };
		SyslogRingBuffer ring(&buffer, sizeof(buffer.data));
		EXPECT_EQ(ring.Readable(), kCases[i].readable);
		// the 8 bytes after the header
		char text[9];
		EXPECT_EQ(ring.Peek(0, text, sizeof(text)), kCases[i].readable);
	}
	test_clear_context();
	EXPECT_EQ(SyslogRingBuffer(NULL, 100).Readable(), 0u);
}
