// The console streams.

#include <stdio.h>
#include <string.h>

#include <boot/vfs.h>

#include "test.h"

namespace {

// Sends formatted and plain output to a console that keeps it in memory. The stream functions end
// up in WriteAt(), which appends to fText whatever the position and counts its calls, so a test
// can compare the text, its length and the number of writes. The screen methods are stubs.
class RecordingConsole : public ConsoleNode {
public:
	RecordingConsole() : fLength(0), fWrites(0) { fText[0] = '\0'; }

	virtual ssize_t ReadAt(void*, off_t, void*, size_t) { return STATUS_ERROR; }

	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t size)
	{
		fWrites++;
		// Keeps one byte for the terminator: at most 2047 characters are stored, and the caller is
		// told the shortened size.
		if (fLength + size >= sizeof(fText))
			size = sizeof(fText) - 1 - fLength;
		memcpy(fText + fLength, buffer, size);
		fLength += size;
		fText[fLength] = '\0';
		return size;
	}

	virtual void ClearScreen() {}
	virtual int32 Width() { return 80; }
	virtual int32 Height() { return 25; }
	virtual void SetCursor(int32, int32) {}
	virtual void SetCursorVisible(bool) {}
	virtual void SetColors(int32, int32) {}

	char fText[2048];
	size_t fLength;
	int fWrites;
};

}	// namespace


TEST(ConsoleStreams, FormattedOutputIsCutAt511Characters)
{
	RecordingConsole console;
	char longText[700];
	memset(longText, 'x', sizeof(longText) - 1);
	longText[sizeof(longText) - 1] = '\0';

	// Of 699 characters 511 are written, and the result is that number, not the full length as in
	// standard C.
	EXPECT_EQ(fprintf(&console, "%s", longText), 511);
	EXPECT_EQ(console.fLength, 511u);
	EXPECT_EQ(fprintf(&console, "%d", 42), 2);
	EXPECT_STREQ(console.fText + 511, "42");
}


TEST(ConsoleStreams, EmptyOutputWritesNothing)
{
	RecordingConsole console;
	EXPECT_EQ(fprintf(&console, "%s", ""), 0);
	// Counts calls, since a write of zero bytes would leave no trace in the text.
	EXPECT_EQ(console.fWrites, 0);
}


TEST(ConsoleStreams, PutsAddsANewlineAndStdoutIsUsed)
{
	RecordingConsole console;
	FILE* saved = stdout;
	stdout = &console;
	// The result leaves out the newline that puts() adds.
	EXPECT_EQ(puts("line"), 4);
	EXPECT_EQ(putchar('!'), '!');
	EXPECT_EQ(printf("%s=%d\n", "a", 1), 4);
	// The console lives on the stack, so stdout must not keep pointing to it.
	stdout = saved;
	EXPECT_STREQ(console.fText, "line\n!a=1\n");
	EXPECT_EQ(fputc('z', &console), 'z');
}


TEST(ConsoleStreams, NullStreamIsABadDescriptor)
{
	EXPECT_EQ(fputc('a', NULL), STATUS_BAD_DESCRIPTOR);
	EXPECT_EQ(fputs("a", NULL), STATUS_BAD_DESCRIPTOR);
}
