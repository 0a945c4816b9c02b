// The stream classes: the memory stream's bounds, the exact transfers and
// the positioned defaults, on buffers and on a stream that fails on cue.

#include <support/MemoryIO.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// A positioned stream over a buffer that moves at most fLimit bytes per
// call and fails with fFailure once fFailAfter bytes were moved.
class ScriptedIO : public BPositionIO {
public:
	ScriptedIO(size_t size, size_t limit, size_t failAfter,
		status_code failure)
		:
		fSize(size), fLimit(limit), fFailAfter(failAfter), fFailure(failure),
		fMoved(0), fPosition(0), fSeeks(0)
	{
		// Each byte holds its own index, so data from a wrong position shows up in a comparison.
		// The array has 256 bytes, and the size passed in must not exceed that.
		for (size_t i = 0; i < sizeof(fData); i++)
			fData[i] = (uint8)i;
	}

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size)
	{
		// Checked before the end of the stream, and only between calls: a transfer that has begun
		// is finished. With a limit of 3 and a failure after 7, calls move 3, 6 and 9 bytes in
		// total before one fails.
		if (fMoved >= fFailAfter)
			return fFailure;
		if ((size_t)position >= fSize)
			return 0;
		// The smallest of request, limit and rest: 10 bytes at 254 of 256 give 2.
		size_t bytes = min_c(min_c(size, fLimit), fSize - (size_t)position);
		memcpy(buffer, fData + position, bytes);
		fMoved += bytes;
		return bytes;
	}

	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size)
	{
		// Reads and writes add to the same fMoved, so either kind brings the failure closer.
		if (fMoved >= fFailAfter)
			return fFailure;
		if ((size_t)position >= fSize)
			return 0;
		size_t bytes = min_c(min_c(size, fLimit), fSize - (size_t)position);
		memcpy(fData + position, buffer, bytes);
		fMoved += bytes;
		return bytes;
	}

	virtual off_t Seek(off_t position, uint32 seekMode)
	{
		// Counted so that a test can tell whether a default method moved the position. There is no
		// range check, and an unknown mode acts like SEEK_SET.
		fSeeks++;
		if (seekMode == SEEK_CUR)
			fPosition += position;
		else if (seekMode == SEEK_END)
			fPosition = fSize + position;
		else
			fPosition = position;
		return fPosition;
	}

	virtual off_t Position() const { return fPosition; }

	uint8 fData[256];
	size_t fSize;
	size_t fLimit;
	size_t fFailAfter;
	status_code fFailure;
	size_t fMoved;
	off_t fPosition;
	int fSeeks;
};

// The largest size_t, a count fMoved does not reach in these tests, so the stream never fails.
const size_t kNever = ~(size_t)0;

}	// namespace


TEST(MemoryIO, ReadAtBounds)
{
	const char data[] = "0123456789";
	// The cast to a const pointer picks the read-only constructor, which the refused writes below
	// depend on.
	BMemoryIO io((const void*)data, 10);
	struct Case {
		off_t position;
		size_t size;
		ssize_t result;
		const char* bytes;
	};
	// Reading at or past the end is no error but gives 0 bytes; only a negative position is
	// refused.
	static const Case kCases[] = {
		{ 0, 4, 4, "0123" },
		{ 8, 4, 2, "89" },
		{ 9, 1, 1, "9" },
		{ 10, 1, 0, "" },
		{ 11, 1, 0, "" },
		{ 3, 0, 0, "" },
		{ -1, 1, STATUS_INVALID_ARGUMENT, "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("read of %zu at %ld", test.size,
			(long)test.position);
		// Zeroed, so that the bytes read are followed by a terminator for EXPECT_STREQ().
		char buffer[16] = {};
		EXPECT_EQ(io.ReadAt(test.position, buffer, test.size), test.result);
		EXPECT_STREQ(buffer, test.bytes);
	}
	test_clear_context();
	char buffer[4];
	EXPECT_EQ(io.ReadAt(0, NULL, 1), STATUS_INVALID_ARGUMENT);
	// a read-only stream refuses every write
	EXPECT_EQ(io.WriteAt(0, "x", 1), STATUS_NOT_ALLOWED);
	EXPECT_EQ(io.SetSize(2), STATUS_NOT_ALLOWED);
	// Four bytes are still readable, so the refused SetSize(2) did not shorten the stream.
	EXPECT_EQ(io.ReadAt(0, buffer, 4), 4);
}


TEST(MemoryIO, WritesStayInsideTheBuffer)
{
	char buffer[8];
	memset(buffer, '.', sizeof(buffer));
	BMemoryIO io(buffer, 8);
	// Shortens the stream to 2 bytes while the buffer behind it keeps its 8.
	ASSERT_EQ(io.SetSize(2), STATUS_OK);
	// the length grows to the end of what was written
	EXPECT_EQ(io.WriteAt(4, "abc", 3), 3);
	EXPECT_EQ(io.Seek(0, SEEK_END), 7);
	// Only positions 6 and 7 are left, so two of three bytes are written and "x" replaces the "c".
	EXPECT_EQ(io.WriteAt(6, "xyz", 3), 2);
	EXPECT_EQ(io.Seek(0, SEEK_END), 8);
	EXPECT_EQ(io.WriteAt(8, "z", 1), 0);
	EXPECT_EQ(io.WriteAt(100, "z", 1), 0);
	EXPECT_EQ(io.WriteAt(-1, "z", 1), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(io.WriteAt(0, NULL, 1), STATUS_INVALID_ARGUMENT);
	// The dots at 2 and 3 show that writing past the length leaves the gap as it was.
	EXPECT_MEMEQ(buffer, "....abxy", 8);

	EXPECT_EQ(io.SetSize(9), STATUS_ERROR);
	EXPECT_EQ(io.SetSize(-1), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(io.SetSize(3), STATUS_OK);
	char read[8];
	// Reads stop at the length set above, not at the end of the buffer.
	EXPECT_EQ(io.ReadAt(0, read, 8), 3);
}


TEST(MemoryIO, SeekModes)
{
	char buffer[10];
	BMemoryIO io(buffer, 10);
	EXPECT_EQ(io.Seek(4, SEEK_SET), 4);
	EXPECT_EQ(io.Seek(3, SEEK_CUR), 7);
	EXPECT_EQ(io.Seek(-2, SEEK_END), 8);
	// 7 is no seek mode; the position stays at 8.
	EXPECT_EQ(io.Seek(1, 7), 8);
	EXPECT_EQ(io.Position(), 8);

	// Read and Write move the position by what they transferred
	EXPECT_EQ(io.Write("abcd", 4), 2);
	EXPECT_EQ(io.Position(), 10);
	io.Seek(8, SEEK_SET);
	char read[4] = {};
	EXPECT_EQ(io.Read(read, 4), 2);
	EXPECT_STREQ(read, "ab");
	EXPECT_EQ(io.Read(read, 4), 0);
	EXPECT_EQ(io.Position(), 10);

	off_t size = 0;
	// Away from both ends, so that a GetSize() that moved the position would be noticed.
	io.Seek(3, SEEK_SET);
	EXPECT_EQ(io.GetSize(&size), STATUS_OK);
	EXPECT_EQ(size, 10);
	EXPECT_EQ(io.Position(), 3);
	EXPECT_EQ(io.GetSize(NULL), STATUS_INVALID_ARGUMENT);
}


TEST(DataIO, WriteExactlyFillsTheBufferThenFails)
{
	char buffer[5];
	BMemoryIO io(buffer, 5);
	size_t written = 0;
	// The count is reported along with the error, so a caller learns how much arrived.
	EXPECT_EQ(io.WriteExactly("0123456789", 10, &written),
		STATUS_PARTIAL_WRITE);
	EXPECT_EQ(written, 5);
	EXPECT_MEMEQ(buffer, "01234", 5);
	// Asking for nothing succeeds even on a full buffer, and resets the count.
	EXPECT_EQ(io.WriteExactly("x", 0, &written), STATUS_OK);
	EXPECT_EQ(written, 0);
}


TEST(DataIO, ExactTransfersAcrossShortTransfersAndFailures)
{
	struct Case {
		const char* name;
		size_t limit;
		size_t failAfter;
		size_t request;
		status_code status;
		size_t moved;
	};
	// The second row moves 9 bytes, not 7, because the third transfer of 3 starts at 6. The third
	// row gets 4 times 64 bytes and then 0, which ends it at 256 of 300.
	static const Case kCases[] = {
		{ "short transfers add up", 3, kNever, 20, STATUS_OK, 20 },
		{ "a failure is passed on", 3, 7, 20, STATUS_IO_ERROR, 9 },
		{ "the end of the stream", 64, kNever, 300, STATUS_PARTIAL_READ, 256 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("%s", test.name);
		ScriptedIO io(256, test.limit, test.failAfter, STATUS_IO_ERROR);
		uint8 buffer[300];
		// A value no case expects, so a count that was not stored is noticed.
		size_t read = 1234;
		EXPECT_EQ(io.ReadAtExactly(0, buffer, test.request, &read),
			test.status);
		EXPECT_EQ(read, test.moved);
		EXPECT_MEMEQ(buffer, io.fData, test.moved);

		// A new stream, because the reads have already used up fMoved of the first one.
		ScriptedIO output(256, test.limit, test.failAfter, STATUS_IO_ERROR);
		size_t written = 1234;
		// Running out of stream has a status for each direction; other results are the same for
		// both.
		status_code expected = test.status == STATUS_PARTIAL_READ
			? STATUS_PARTIAL_WRITE : test.status;
		EXPECT_EQ(output.WriteExactly(buffer, test.request, &written),
			expected);
		EXPECT_EQ(written, test.moved);
	}
	test_clear_context();
}


TEST(DataIO, ReadAtExactlyAtTheEnd)
{
	char data[6] = "abcde";
	BMemoryIO io(data, 5);
	char buffer[8];
	size_t read = 0;
	EXPECT_EQ(io.ReadAtExactly(3, buffer, 4, &read), STATUS_PARTIAL_READ);
	EXPECT_EQ(read, 2);
	// At the very end nothing is read, and that is still a partial read, not success.
	EXPECT_EQ(io.ReadAtExactly(5, buffer, 1, &read), STATUS_PARTIAL_READ);
	EXPECT_EQ(read, 0);
	// A request for 0 bytes succeeds there, and the count may be left out.
	EXPECT_EQ(io.ReadAtExactly(5, buffer, 0, NULL), STATUS_OK);
}


TEST(DataIO, Defaults)
{
	// a stream that offers neither direction
	class Sink : public BDataIO {};
	Sink sink;
	char buffer[4];
	EXPECT_EQ(sink.Read(buffer, 4), STATUS_NOT_SUPPORTED);
	EXPECT_EQ(sink.Write(buffer, 4), STATUS_NOT_SUPPORTED);
	EXPECT_EQ(sink.Flush(), STATUS_OK);
	// The status of the failing Write() is passed on and not turned into a partial write.
	EXPECT_EQ(sink.WriteExactly(buffer, 4), STATUS_NOT_SUPPORTED);

	// a positioned stream: no sizing, and a failed read moves nothing
	ScriptedIO io(256, 256, 0, STATUS_IO_ERROR);
	EXPECT_EQ(io.SetSize(10), STATUS_ERROR);
	EXPECT_EQ(io.Read(buffer, 4), STATUS_IO_ERROR);
	// Read() must not seek after a failure, not even back to the same place.
	EXPECT_EQ(io.fSeeks, 0);
	EXPECT_EQ(io.Position(), 0);
}
