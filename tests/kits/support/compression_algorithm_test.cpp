// The zlib and zstd algorithms on data of the gzip and zstd tools (written
// into the working directory by make-compressed-inputs), with the statuses
// their failures become, and the owner that keeps an algorithm.

#include <support/CompressionAlgorithmOwner.h>
#include <support/ZlibCompressionAlgorithm.h>
#include <support/ZstdCompressionAlgorithm.h>

#include "host_file_contents.h"
#include "memory_tree.h"
#include "test.h"

namespace {

// Shared by all rows of kCases, which hold their addresses.
BZlibCompressionAlgorithm sZlib;
BZstdCompressionAlgorithm sZstd;

// What is done to the compressed bytes between reading them and decompressing them.
enum Damage {
	kIntact,
	kFlipFirstByte,
	kFlipLastByte,
	kTruncate,
};

struct Case {
	const char* name;
	BCompressionAlgorithm* algorithm;
	// Also names the file with the expected output, through original_name().
	const char* compressed;
	// added to the original's size to give the output capacity
	ssize_t extraCapacity;
	Damage damage;
	status_code status;
};

// A negative capacity makes the output too small for intact data, which must be told apart from
// damaged data. The two algorithms differ for input that is cut short: zlib's becomes
// STATUS_BAD_DATA, zstd's STATUS_ERROR.
const Case kCases[] = {
	{ "zlib", &sZlib, "text.zlib", 0, kIntact, STATUS_OK },
	{ "zlib, room to spare", &sZlib, "mixed.zlib", 100, kIntact, STATUS_OK },
	{ "zlib, one byte short", &sZlib, "text.zlib", -1, kIntact,
		STATUS_VALUE_TOO_LARGE },
	{ "zlib, stored blocks", &sZlib, "random.zlib", -1000, kIntact,
		STATUS_VALUE_TOO_LARGE },
	{ "zlib, broken header", &sZlib, "text.zlib", 0, kFlipFirstByte,
		STATUS_BAD_DATA },
	{ "zlib, broken checksum", &sZlib, "text.zlib", 0, kFlipLastByte,
		STATUS_BAD_DATA },
	{ "zlib, cut short", &sZlib, "text.zlib", 0, kTruncate, STATUS_BAD_DATA },
	{ "zstd", &sZstd, "text.zst", 0, kIntact, STATUS_OK },
	{ "zstd, no checksum", &sZstd, "mixed.nocheck.zst", 0, kIntact,
		STATUS_OK },
	{ "zstd, room to spare", &sZstd, "text.19.zst", 100, kIntact, STATUS_OK },
	{ "zstd, one byte short", &sZstd, "text.zst", -1, kIntact,
		STATUS_VALUE_TOO_LARGE },
	{ "zstd without content size, one byte short", &sZstd, "text.stream.zst",
		-1, kIntact, STATUS_VALUE_TOO_LARGE },
	{ "zstd, broken checksum", &sZstd, "text.zst", 0, kFlipLastByte,
		STATUS_BAD_DATA },
	// no frame at all, and a frame without its end: zstd's other errors
	{ "zstd, broken magic", &sZstd, "text.zst", 0, kFlipFirstByte,
		STATUS_ERROR },
	{ "zstd, cut short", &sZstd, "text.zst", 0, kTruncate, STATUS_ERROR },
};


// The original of a compressed input: its name up to the first dot.
void
original_name(const char* compressed, char* name, size_t size)
{
	strlcpy(name, compressed, size);
	// The first dot counts, not the last, so "text.19.zst" and "mixed.nocheck.zst" lead to "text"
	// and "mixed".
	char* dot = strchr(name, '.');
	if (dot != NULL)
		*dot = '\0';
}


// Makes its deletion visible by raising a counter of the test, which has to outlive the object.
class CountedParameters : public BDecompressionParameters {
public:
	CountedParameters(int* deleted) : fDeleted(deleted) {}
	virtual ~CountedParameters() { (*fDeleted)++; }
private:
	int* fDeleted;
};


// A real algorithm with the same counter, so that the owner accepts it and its deletion can be
// counted.
class CountedAlgorithm : public BZlibCompressionAlgorithm {
public:
	CountedAlgorithm(int* deleted) : fDeleted(deleted) {}
	virtual ~CountedAlgorithm() { (*fDeleted)++; }
private:
	int* fDeleted;
};

}	// namespace


TEST(CompressionAlgorithm, DecompressBuffer)
{
	memory_tree_reset_vfs();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("%s (%s)", test.name, test.compressed);
		char name[64];
		original_name(test.compressed, name, sizeof(name));
		size_t originalSize;
		size_t compressedSize;
		uint8* original = read_host_file(name, &originalSize);
		uint8* compressed = read_host_file(test.compressed, &compressedSize);
		// Both files must exist in the working directory; a missing one ends the test here.
		ASSERT_TRUE(original != NULL && compressed != NULL);

		switch (test.damage) {
			case kIntact:
				break;
			case kFlipFirstByte:
				// Breaks zlib's header check for certain: the first two bytes, read as a
				// big-endian number, must be a multiple of 31, and this bit changes them by 16384,
				// which is not. For zstd it spoils the magic number.
				compressed[0] ^= 0x40;
				break;
			case kFlipLastByte:
				// The checksum is at the end of the data, so the content itself still decodes and
				// only the final comparison can fail.
				compressed[compressedSize - 1] ^= 0x01;
				break;
			case kTruncate:
				// Only the length passed on is halved; the buffer stays as it was read.
				compressedSize /= 2;
				break;
		}

		// A negative extra wraps around in size_t and so subtracts: 5000 and -1000 give 4000. The
		// original must be at least as large as the amount taken off.
		size_t capacity = originalSize + test.extraCapacity;
		uint8* output = (uint8*)malloc(capacity);
		size_t produced = 0;
		EXPECT_EQ(test.algorithm->DecompressBuffer(compressed, compressedSize,
			output, capacity, produced, NULL), test.status);
		// After a failure neither the count nor the output is looked at.
		if (test.status == STATUS_OK) {
			EXPECT_EQ(produced, originalSize);
			EXPECT_MEMEQ(output, original, originalSize);
		}
		free(output);
		free(original);
		free(compressed);
	}
	// Keeps the last case's name off messages of later tests.
	test_clear_context();
}


TEST(CompressionAlgorithm, CompressingIsNotSupported)
{
	BCompressionAlgorithm* const kAlgorithms[] = { &sZlib, &sZstd };
	for (size_t i = 0; i < TEST_CASE_COUNT(kAlgorithms); i++) {
		uint8 buffer[64];
		size_t size;
		// Starts as NULL so that the check below notices a refused call that set it anyway.
		BDataIO* stream = NULL;
		EXPECT_EQ(kAlgorithms[i]->CompressBuffer("abc", 3, buffer,
			sizeof(buffer), size, NULL), STATUS_NOT_SUPPORTED);
		EXPECT_EQ(kAlgorithms[i]->CreateCompressingInputStream(NULL, NULL,
			stream), STATUS_NOT_SUPPORTED);
		EXPECT_EQ(kAlgorithms[i]->CreateCompressingOutputStream(NULL, NULL,
			stream), STATUS_NOT_SUPPORTED);
		EXPECT_TRUE(stream == NULL);
	}
}


TEST(CompressionAlgorithm, OwnerDeletesBothWithTheLastReference)
{
	memory_tree_reset_vfs();
	// One counter serves both objects, so 2 at the end means that the algorithm and the parameters
	// are gone.
	int deleted = 0;
	DecompressionAlgorithmOwner* owner = DecompressionAlgorithmOwner::Create(
		new CountedAlgorithm(&deleted), new CountedParameters(&deleted));
	ASSERT_TRUE(owner != NULL);
	EXPECT_EQ(owner->CountReferences(), 1);
	// The count goes from 1 to 2 and back; the first release must delete nothing.
	owner->AcquireReference();
	owner->ReleaseReference();
	EXPECT_EQ(deleted, 0);
	// Drops the last reference, after which the owner must not be used.
	owner->ReleaseReference();
	EXPECT_EQ(deleted, 2);
}
