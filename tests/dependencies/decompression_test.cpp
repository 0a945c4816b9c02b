// zlib and zstd as the loader links them, against data compressed by the
// gzip and zstd tools (written by make-compressed-inputs before this runs).
// Inputs and outputs end right before an inaccessible page, so that a
// decoder reading or writing one byte too far crashes the test.

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <boot/heap.h>
#include <host/process.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// Runs the zlib and zstd decoders over files from data/, intact, cut short or with one byte
// altered, and compares the output or the error with the expected one. read_input loads a file
// into a GuardedBuffer, and the output buffers are sized from the uncompressed original, so the
// guard page follows the last byte a decoder may touch. The inflate tests step through a stream
// with inflate_in_chunks, and for_each_prefix drives the truncation tests of both libraries.
const char* const kInputs[] = { "empty", "short", "text", "mixed", "random" };
const char* const kZstdForms[] = { "zst", "nocheck.zst", "19.zst",
	"stream.zst" };
// Whole buffers, an odd size that splits every structure somewhere, and
// single bytes, which stop the decoder in every state.
const size_t kChunkSizes[] = { UINT_MAX, 997, 1 };
// Adding 16 to the window bits makes inflateInit2 expect a gzip wrapper instead of a zlib one.
const int kGzipWindowBits = 16 + MAX_WBITS;


// Holds bytes that end exactly where an inaccessible page begins. Each object owns one mapping, so
// fill it once, through Allocate, Read or CopyFrom, and pass it by reference: a copy would unmap
// the same pages again.
class GuardedBuffer {
public:
	GuardedBuffer() : fData(NULL), fSize(0), fMapping(NULL), fMappingSize(0)
		{}
	~GuardedBuffer()
	{
		if (fMapping != NULL)
			host_munmap(fMapping, fMappingSize);
	}

	bool
	Allocate(size_t size)
	{
		// With pages of 4096 bytes, a size of 5000 gives 8192 data bytes and a mapping of 12288;
		// the guard starts at 8192 and the data at 3192. Size 0 leaves only the guard page, and
		// the data pointer points at it.
		size_t dataBytes = ROUNDUP(size, kPageSize);
		fMappingSize = dataBytes + kPageSize;
		fMapping = host_mmap(NULL, fMappingSize,
			HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS, -1, 0);
		if (fMapping == HOST_MAP_FAILED) {
			// The destructor takes any non-NULL value for a mapping, and the failure value is not
			// NULL.
			fMapping = NULL;
			return false;
		}
		uint8* guard = (uint8*)fMapping + dataBytes;
		const int kNoAccess = 0;
		// The fixed mapping replaces the last page of the one made above, so the destructor's
		// single unmap covers both. If this fails, fMapping stays set and the destructor still
		// releases it.
		if (host_mmap(guard, kPageSize, kNoAccess,
				HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
				== HOST_MAP_FAILED) {
			return false;
		}
		fData = guard - size;
		fSize = size;
		return true;
	}

	bool
	Read(const char* path)
	{
		int fd = host_open(path, HOST_O_RDONLY | HOST_O_CLOEXEC, 0);
		if (fd < 0)
			return false;
		int64 size = host_file_size(fd);
		// A negative size stops here before it could be converted to a huge allocation. An empty
		// file succeeds without entering the loop.
		bool read = size >= 0 && Allocate(size);
		// A read may deliver less than asked, so the loop continues at `done`. An error or an
		// early end of file clears `read`, which ends the loop before `done` is used again.
		for (size_t done = 0; read && done < fSize;) {
			ssize_t bytes = host_pread(fd, fData + done, fSize - done, done);
			read = bytes > 0;
			done += bytes;
		}
		host_close(fd);
		return read;
	}

	bool
	CopyFrom(const uint8* data, size_t size)
	{
		if (!Allocate(size))
			return false;
		memcpy(fData, data, size);
		return true;
	}

	uint8* Data() const { return fData; }
	size_t Size() const { return fSize; }

private:
	uint8* fData;
	size_t fSize;
	void* fMapping;
	size_t fMappingSize;
};



bool
read_input(GuardedBuffer& buffer, const char* name, const char* suffix)
{
	char path[256];
	if (suffix != NULL)
		snprintf(path, sizeof(path), "data/%s.%s", name, suffix);
	else
		snprintf(path, sizeof(path), "data/%s", name);
	if (buffer.Read(path))
		return true;
	// The failure is recorded here, so callers can just skip the input without reporting it.
	test_fail(__FILE__, __LINE__, "cannot read %s", path);
	return false;
}


size_t
chunk(size_t chunkSize, size_t left)
{
	// The result never exceeds chunkSize, so with UINT_MAX as the largest step it also fits zlib's
	// unsigned int counters.
	return left < chunkSize ? left : chunkSize;
}


// Runs inflate over an initialized stream, handing it at most chunkSize
// input and output bytes per call, until it stops making progress or ends.
int
inflate_in_chunks(z_stream& stream, const GuardedBuffer& input,
	GuardedBuffer& output, size_t chunkSize)
{
	int result;
	do {
		// zlib's running totals serve as the positions in both buffers, so the stream must be
		// newly initialized or reset.
		stream.next_in = input.Data() + stream.total_in;
		stream.avail_in = chunk(chunkSize, input.Size() - stream.total_in);
		stream.next_out = output.Data() + stream.total_out;
		stream.avail_out = chunk(chunkSize, output.Size() - stream.total_out);
		// Once input or output space runs out, inflate can make no progress and returns
		// Z_BUF_ERROR, which ends the loop just as the end of the stream or bad data does.
		result = inflate(&stream, Z_NO_FLUSH);
	} while (result == Z_OK);
	return result;
}


int
inflate_buffer(const GuardedBuffer& input, GuardedBuffer& output,
	int windowBits, size_t chunkSize, size_t& produced)
{
	z_stream stream = {};
	// The two wrappers go through different entry points: zlib streams through inflateInit, gzip
	// through inflateInit2.
	int result = windowBits == MAX_WBITS ? inflateInit(&stream)
		: inflateInit2(&stream, windowBits);
	if (result != Z_OK)
		return result;
	result = inflate_in_chunks(stream, input, output, chunkSize);
	produced = stream.total_out;
	EXPECT_EQ(inflateEnd(&stream), Z_OK);
	return result;
}


void
expect_inflates_to_original(const char* format, int windowBits)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kInputs); i++) {
		GuardedBuffer original;
		GuardedBuffer compressed;
		if (!read_input(original, kInputs[i], NULL)
			|| !read_input(compressed, kInputs[i], format)) {
			continue;
		}
		for (size_t c = 0; c < TEST_CASE_COUNT(kChunkSizes); c++) {
			test_set_context("%s.%s, chunks of %zu", kInputs[i], format,
				kChunkSizes[c]);
			// A new buffer for each step size keeps correct bytes of an earlier round from hiding
			// a failure in this one.
			GuardedBuffer output;
			ASSERT_TRUE(output.Allocate(original.Size()));
			size_t produced = 0;
			EXPECT_EQ(inflate_buffer(compressed, output, windowBits,
				kChunkSizes[c], produced), Z_STREAM_END);
			EXPECT_EQ(produced, original.Size());
			EXPECT_MEMEQ(output.Data(), original.Data(), original.Size());

			// No buffer is smaller than an empty one, and size - 1 would wrap around.
			if (original.Size() == 0)
				continue;
			// With one byte too little room the decoder must stop at the guard page, yet deliver
			// everything that fits.
			GuardedBuffer tooSmall;
			ASSERT_TRUE(tooSmall.Allocate(original.Size() - 1));
			EXPECT_EQ(inflate_buffer(compressed, tooSmall, windowBits,
				kChunkSizes[c], produced), Z_BUF_ERROR);
			EXPECT_EQ(produced, original.Size() - 1);
			EXPECT_MEMEQ(tooSmall.Data(), original.Data(), produced);
		}
	}
	test_clear_context();
}


bool
zstd_fails_with(size_t result, ZSTD_ErrorCode expected)
{
	return ZSTD_isError(result) && ZSTD_getErrorCode(result) == expected;
}


// Where a damaged byte lies; negative offsets count from the end.
struct Damage {
	int64 offset;
	// Bits to invert, applied first.
	uint8 flip;
	// Bits to force to one afterwards, whatever the file holds there.
	uint8 set;
};


off_t
damage_position(const Damage& damage, size_t size)
{
	// In a file of 100 bytes, offset -8 is position 92 and -1 is 99. The range is not checked, so
	// the input must be longer than the offset reaches.
	return damage.offset < 0 ? size + damage.offset : damage.offset;
}


bool
read_damaged(GuardedBuffer& buffer, const char* name, const char* suffix,
	const Damage& damage)
{
	if (!read_input(buffer, name, suffix))
		return false;
	uint8& byte = buffer.Data()[damage_position(damage, buffer.Size())];
	// Inverting a gzip file's first byte, 0x1f, with flip 0xff gives 0xe0.
	byte = (byte ^ damage.flip) | damage.set;
	return true;
}


// Prefix lengths of a big input: inside the headers, in the middle, and
// just short of the end.
size_t
prefix_length(size_t index, size_t size)
{
	const size_t kFromStart[] = { 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13 };
	if (index < TEST_CASE_COUNT(kFromStart))
		return kFromStart[index];
	// Eleven lengths from the start come first, so index 11 gives size - 1, index 16 gives size -
	// 9, and index 17 the middle.
	index -= TEST_CASE_COUNT(kFromStart);
	const size_t kFromEnd[] = { 1, 2, 4, 5, 8, 9 };
	if (index < TEST_CASE_COUNT(kFromEnd))
		return size - kFromEnd[index];
	// Length 0 tells for_each_prefix that the selection is used up.
	return index == TEST_CASE_COUNT(kFromEnd) ? size / 2 : 0;
}


// Calls check(prefix, prefixLength) for every prefix of a small input and
// for a selection of those of a big one; each prefix lies in a buffer of its
// own that ends at an inaccessible page.
template<typename Check>
void
for_each_prefix(const GuardedBuffer& compressed, Check check)
{
	// Below 64 KiB every length from 1 to size - 1 is tried; from there on only the selection of
	// prefix_length.
	bool small = compressed.Size() < 64 * 1024;
	for (size_t i = 0;; i++) {
		size_t length = small ? i + 1 : prefix_length(i, compressed.Size());
		// The complete input is not a prefix here, as it would decode without an error.
		if (length == 0 || length >= compressed.Size())
			break;
		GuardedBuffer prefix;
		if (!prefix.CopyFrom(compressed.Data(), length)) {
			test_fail(__FILE__, __LINE__, "cannot map a prefix");
			return;
		}
		test_set_context("prefix of %zu of %zu bytes", length,
			compressed.Size());
		// Comparing with the state before the check keeps a failure from earlier in the test from
		// ending the loop at its first prefix.
		bool failedBefore = test_current_failed();
		check(prefix);
		// one failing prefix tells enough
		if (!failedBefore && test_current_failed())
			break;
	}
	test_clear_context();
}

}	// namespace


TEST(Inflate, GzipStreamsOfTheTool)
{
	ensure_heap();
	expect_inflates_to_original("gz", kGzipWindowBits);
}


TEST(Inflate, ZlibStreams)
{
	ensure_heap();
	expect_inflates_to_original("zlib", MAX_WBITS);
}


TEST(Uncompress, ZlibStreams)
{
	ensure_heap();
	for (size_t i = 0; i < TEST_CASE_COUNT(kInputs); i++) {
		test_set_context("%s.zlib", kInputs[i]);
		GuardedBuffer original;
		GuardedBuffer compressed;
		if (!read_input(original, kInputs[i], NULL)
			|| !read_input(compressed, kInputs[i], "zlib")) {
			continue;
		}
		GuardedBuffer output;
		ASSERT_TRUE(output.Allocate(original.Size()));
		// uncompress reads the capacity from this variable and stores the produced length in it,
		// so it has to be set again before the second call.
		uLongf produced = output.Size();
		EXPECT_EQ(uncompress(output.Data(), &produced, compressed.Data(),
			compressed.Size()), Z_OK);
		EXPECT_EQ(produced, original.Size());
		EXPECT_MEMEQ(output.Data(), original.Data(), original.Size());

		if (original.Size() == 0)
			continue;
		produced = output.Size() - 1;
		EXPECT_EQ(uncompress(output.Data(), &produced, compressed.Data(),
			compressed.Size()), Z_BUF_ERROR);
	}
	test_clear_context();
}


TEST(Inflate, DamagedGzipStreamsAreDataErrors)
{
	ensure_heap();
	// Bytes 0, 2 and 3 are the gzip magic, method and flags. After a plain ten-byte header, byte
	// 10 begins the first block, and 0x06 sets both its type bits, giving the reserved type 3. The
	// last eight bytes are the CRC-32 and then the length, so -8 hits the one and -1 the other.
	static const struct {
		Damage damage;
		// NULL where the message depends on what the decoder is reading at that position.
		const char* message;
	} kCases[] = {
		{ { 0, 0xff, 0 }, "incorrect header check" },
		{ { 2, 0x01, 0 }, "unknown compression method" },
		{ { 3, 0, 0xe0 }, "unknown header flags set" },
		{ { 10, 0, 0x06 }, "invalid block type" },
		{ { -8, 0x01, 0 }, "incorrect data check" },
		{ { -1, 0x01, 0 }, "incorrect length check" },
		{ { 5000, 0xff, 0 }, NULL },
	};
	GuardedBuffer original;
	if (!read_input(original, "text", NULL))
		return;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		// Each case loads the file again, so damage does not add up.
		GuardedBuffer compressed;
		GuardedBuffer output;
		if (!read_damaged(compressed, "text", "gz", kCases[i].damage))
			continue;
		ASSERT_TRUE(output.Allocate(original.Size()));

		z_stream stream = {};
		ASSERT_EQ(inflateInit2(&stream, kGzipWindowBits), Z_OK);
		EXPECT_EQ(inflate_in_chunks(stream, compressed, output, UINT_MAX),
			Z_DATA_ERROR);
		if (kCases[i].message != NULL)
			EXPECT_STREQ(stream.msg, kCases[i].message);
		EXPECT_EQ(inflateEnd(&stream), Z_OK);
	}
	test_clear_context();

	GuardedBuffer compressed;
	GuardedBuffer output;
	// Byte 1 belongs to the zlib header, whose two bytes must form a multiple of 31. In a header
	// of 78 9c, 0x789c is 31 * 996, while the damaged 0x7863 leaves a remainder of 5.
	Damage damage = { 1, 0xff, 0 };
	if (read_damaged(compressed, "text", "zlib", damage)
		&& output.Allocate(original.Size())) {
		uLongf produced = output.Size();
		EXPECT_EQ(uncompress(output.Data(), &produced, compressed.Data(),
			compressed.Size()), Z_DATA_ERROR);
	}
}


// A cut stream leaves inflate waiting for more, after it produced only a
// correct part of the original.
TEST(Inflate, TruncatedGzipStreamsWaitForMore)
{
	ensure_heap();
	const char* const kCutInputs[] = { "short", "text", "mixed" };
	for (size_t i = 0; i < TEST_CASE_COUNT(kCutInputs); i++) {
		GuardedBuffer original;
		GuardedBuffer compressed;
		GuardedBuffer output;
		if (!read_input(original, kCutInputs[i], NULL)
			|| !read_input(compressed, kCutInputs[i], "gz")) {
			continue;
		}
		ASSERT_TRUE(output.Allocate(original.Size()));
		// One stream for all prefixes: the heap does not grow per prefix.
		z_stream stream = {};
		ASSERT_EQ(inflateInit2(&stream, kGzipWindowBits), Z_OK);
		for_each_prefix(compressed, [&](const GuardedBuffer& prefix) {
			// The reset also zeroes total_in and total_out, which inflate_in_chunks uses as its
			// positions.
			EXPECT_EQ(inflateReset(&stream), Z_OK);
			EXPECT_EQ(inflate_in_chunks(stream, prefix, output, UINT_MAX),
				Z_BUF_ERROR);
			// All input must be used up, which shows that the decoder stopped for want of input.
			EXPECT_EQ(stream.total_in, prefix.Size());
			EXPECT_LE(stream.total_out, original.Size());
			// Only the bytes produced for this prefix are compared; `output` is shared, so what
			// follows them may come from an earlier one.
			EXPECT_MEMEQ(output.Data(), original.Data(), stream.total_out);
		});
		EXPECT_EQ(inflateEnd(&stream), Z_OK);
	}
}


TEST(Zstd, FramesOfTheTool)
{
	ensure_heap();
	for (size_t i = 0; i < TEST_CASE_COUNT(kInputs); i++) {
		GuardedBuffer original;
		if (!read_input(original, kInputs[i], NULL))
			continue;
		for (size_t f = 0; f < TEST_CASE_COUNT(kZstdForms); f++) {
			test_set_context("%s.%s", kInputs[i], kZstdForms[f]);
			GuardedBuffer compressed;
			GuardedBuffer output;
			if (!read_input(compressed, kInputs[i], kZstdForms[f]))
				continue;
			ASSERT_TRUE(output.Allocate(original.Size()));
			size_t result = ZSTD_decompress(output.Data(), output.Size(),
				compressed.Data(), compressed.Size());
			// The result carries either a size or an error code, so it is tested for an error
			// before it is compared as a size.
			EXPECT_FALSE(ZSTD_isError(result));
			EXPECT_EQ(result, original.Size());
			EXPECT_MEMEQ(output.Data(), original.Data(), original.Size());

			if (original.Size() == 0)
				continue;
			// Only the stated capacity is one byte short; the buffer itself stays as it was.
			result = ZSTD_decompress(output.Data(), output.Size() - 1,
				compressed.Data(), compressed.Size());
			EXPECT_TRUE(zstd_fails_with(result, ZSTD_error_dstSize_tooSmall));
		}
	}
	test_clear_context();
}


TEST(Zstd, ConcatenatedFramesDecompressAsOne)
{
	ensure_heap();
	GuardedBuffer original;
	GuardedBuffer compressed;
	GuardedBuffer output;
	if (!read_input(original, "multi", NULL)
		|| !read_input(compressed, "multi", "zst")) {
		return;
	}
	ASSERT_TRUE(output.Allocate(original.Size()));
	// One call decodes all frames in the input and returns the sum of their sizes.
	EXPECT_EQ(ZSTD_decompress(output.Data(), output.Size(), compressed.Data(),
		compressed.Size()), original.Size());
	EXPECT_MEMEQ(output.Data(), original.Data(), original.Size());
}


TEST(Zstd, DamagedFramesAreErrors)
{
	ensure_heap();
	// Bytes 0 to 3 are the zstd magic, and byte 4 is the frame header descriptor, whose bit 0x08
	// is reserved and must be zero. The last byte belongs to the content checksum, so that case
	// needs a frame that has one. ZSTD_error_no_error stands for any error at all.
	static const struct {
		Damage damage;
		ZSTD_ErrorCode error;
	} kCases[] = {
		{ { 0, 0xff, 0 }, ZSTD_error_prefix_unknown },
		{ { 4, 0, 0x08 }, ZSTD_error_frameParameter_unsupported },
		{ { -1, 0x01, 0 }, ZSTD_error_checksum_wrong },
		{ { 5000, 0xff, 0 }, ZSTD_error_no_error },
	};
	GuardedBuffer original;
	if (!read_input(original, "text", NULL))
		return;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		GuardedBuffer compressed;
		GuardedBuffer output;
		if (!read_damaged(compressed, "text", "zst", kCases[i].damage))
			continue;
		ASSERT_TRUE(output.Allocate(original.Size()));
		size_t result = ZSTD_decompress(output.Data(), output.Size(),
			compressed.Data(), compressed.Size());
		EXPECT_TRUE(ZSTD_isError(result));
		// Damaged data may break any of the decoder's checks.
		if (kCases[i].error != ZSTD_error_no_error)
			EXPECT_EQ(ZSTD_getErrorCode(result), kCases[i].error);
	}
	test_clear_context();
}


TEST(Zstd, TruncatedFramesAreErrors)
{
	ensure_heap();
	static const struct {
		const char* name;
		const char* form;
	} kCases[] = {
		{ "short", "zst" },
		{ "text", "zst" },
		{ "text", "nocheck.zst" },
		{ "mixed", "zst" },
		{ "mixed", "stream.zst" },
	};
	// One context for all prefixes: ZSTD_decompress would allocate one per
	// call and decodes through the same function.
	ZSTD_DCtx* context = ZSTD_createDCtx();
	ASSERT_TRUE(context != NULL);
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		GuardedBuffer original;
		GuardedBuffer compressed;
		GuardedBuffer output;
		if (!read_input(original, kCases[i].name, NULL)
			|| !read_input(compressed, kCases[i].name, kCases[i].form)) {
			continue;
		}
		ASSERT_TRUE(output.Allocate(original.Size()));
		for_each_prefix(compressed, [&](const GuardedBuffer& prefix) {
			// Each call starts a new decompression, so an error from one prefix does not carry
			// over to the next. Unlike inflate, which can wait for more, this call takes its input
			// as complete, so each cut must be an error.
			EXPECT_TRUE(ZSTD_isError(ZSTD_decompressDCtx(context,
				output.Data(), output.Size(), prefix.Data(), prefix.Size())));
		});
	}
	ZSTD_freeDCtx(context);

	// No input holds no frame, and so nothing.
	uint8 byte;
	// The address of `byte` only supplies valid pointers. Zero input bytes give 0 and no error,
	// which is why the prefixes above start at length 1.
	EXPECT_EQ(ZSTD_decompress(&byte, sizeof(byte), &byte, 0), 0u);
}
