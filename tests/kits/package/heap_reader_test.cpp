// The heap reader: chunk offsets, the geometry checks, reads across chunks
// of uncompressed heaps and of heaps compressed with a stand-in algorithm
// (a stored byte b expands to a chunk of b's), and the data readers.

#include <stdlib.h>

#include <package/kpkg/BufferDataReader.h>
#include <package/kpkg/PackageDataReader.h>
#include <package/kpkg/PackageFileHeapReader.h>
#include <support/ByteOrder.h>
#include <support/MemoryIO.h>

#include "memory_tree.h"
#include "package_recorder.h"
#include "test.h"

using namespace BPackageKit::BKPKG::BPrivate;

namespace {

// The tests build heaps in memory, put them behind a BMemoryIO and read them back through
// PackageFileHeapReader, comparing bytes, status codes and the text a MessageRecorder collected.
// Uncompressed heaps follow a formula, so an expected byte can be worked out from its offset;
// compressed ones are laid out by CompressedHeap and expanded by FillAlgorithm. Init() must
// succeed before ReadData() is used, since it sets up the chunk offsets. The last test reads
// inline bytes and a heap range through the readers that BPackageDataReaderFactory makes. The
// counter in FillAlgorithm is shared by its instances, so it is reset before calls are counted.
const size_t kChunk = PackageFileHeapAccessorBase::kChunkSize;


class FillAlgorithm : public BCompressionAlgorithm {
public:
	// The number of stored bytes picks the outcome: one byte fills the whole output, two or more
	// fill outputSize - 1 bytes, and none gives STATUS_BAD_DATA. Failed calls are counted too,
	// since the counter goes up before the check.
	virtual status_code DecompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _uncompressedSize,
		const BDecompressionParameters* parameters)
	{
		sCalls++;
		if (inputSize == 0)
			return STATUS_BAD_DATA;
		// a second byte asks for one byte less than the chunk
		size_t size = inputSize > 1 ? outputSize - 1 : outputSize;
		memset(output, *(const uint8*)input, size);
		_uncompressedSize = size;
		return STATUS_OK;
	}

	static int sCalls;
};

int FillAlgorithm::sCalls = 0;


// The caller gets a reference and releases it once a reader has been built with the owner. Readers
// go on decompressing after that release, so they hold a reference of their own.
DecompressionAlgorithmOwner*
fill_algorithm()
{
	return DecompressionAlgorithmOwner::Create(new FillAlgorithm,
		new BDecompressionParameters);
}


// The byte at offset of a heap whose byte i is (i * 7 + i / 65536) & 0xff.
uint8
heap_byte(uint64 offset)
{
	// 7 * 65536 is a multiple of 256, so without the second term the chunks would hold the same
	// bytes and a read from the wrong chunk would go unnoticed. With it, chunk 0 starts with 0 and
	// chunk 1 with 1.
	return (offset * 7 + offset / kChunk) & 0xff;
}


uint8*
make_uncompressed_heap(size_t size)
{
	uint8* heap = (uint8*)malloc(size);
	for (size_t i = 0; i < size; i++)
		heap[i] = heap_byte(i);
	return heap;
}


// A compressed heap of the stand-in algorithm: chunk i is stored as the
// bytes given, followed by the table.
struct CompressedHeap {
	ByteBuffer bytes;

	CompressedHeap(const char* const* chunks, size_t count)
	{
		for (size_t i = 0; i < count; i++)
			bytes.Append(chunks[i], strlen(chunks[i]));
		// The last chunk has no table entry. An entry is the stored size minus one, so that 65536
		// fits in two bytes: sizes 1, 65536, 1 and 3 give the entries 0, 65535 and 0. Sizes come
		// from strlen(), so a chunk must not contain a NUL.
		for (size_t i = 0; i + 1 < count; i++)
			bytes.AppendBigEndian(strlen(chunks[i]) - 1, 2);
	}
};

}	// namespace


TEST(HeapReader, OffsetArrayGoesTo64BitWords)
{
	memory_tree_reset_vfs();
	// every chunk stored at its full size: chunk 65536 starts at 2^32
	const size_t kChunks = 70000;
	uint16* sizes = (uint16*)malloc(kChunks * sizeof(uint16));
	for (size_t i = 0; i < kChunks; i++)
		sizes[i] = B_BENDIAN_TO_HOST_INT16((uint16)0xffff);
	PackageFileHeapAccessorBase::OffsetArray offsets;
	// in batches, as the table is read
	ASSERT_TRUE(offsets.InitChunksOffsets(kChunks, 0, sizes, 40000));
	// Entry i is the size of chunk i and so leads to the offset of chunk i + 1, which makes 40000
	// + 29999 = 69999 entries for 70000 chunks. This batch has to go on from the offset where the
	// first one ended.
	ASSERT_TRUE(offsets.InitChunksOffsets(kChunks, 40000, sizes + 40000,
		kChunks - 1 - 40000));
	PackageFileHeapAccessorBase::OffsetArray copy;
	ASSERT_TRUE(copy.Init(kChunks, offsets));
	size_t wrong = 0;
	for (size_t i = 0; i < kChunks; i++) {
		if (offsets[i] != (uint64)i * kChunk || copy[i] != offsets[i])
			wrong++;
	}
	EXPECT_EQ(wrong, 0);
	EXPECT_EQ(offsets[65536], (uint64)1 << 32);

	PackageFileHeapAccessorBase::OffsetArray uncompressed;
	ASSERT_TRUE(uncompressed.InitUncompressedChunksOffsets(kChunks));
	EXPECT_EQ(uncompressed[65535], (uint64)65535 * kChunk);
	EXPECT_EQ(uncompressed[69999], (uint64)69999 * kChunk);
	free(sizes);
}


TEST(HeapReader, UncompressedReads)
{
	memory_tree_reset_vfs();
	struct Case {
		size_t heapSize;
		off_t offset;
		size_t size;
		status_code status;
	};
	// 65530 + 7 takes six bytes of chunk 0 and one of chunk 1, and 60000 + 100000 touches chunks 0
	// to 2. 199999 + 2 ends one byte past the heap and is refused, not cut short.
	static const Case kCases[] = {
		{ 65536, 0, 65536, STATUS_OK },
		{ 65537, 65536, 1, STATUS_OK },
		{ 65537, 65530, 7, STATUS_OK },
		{ 200000, 60000, 100000, STATUS_OK },
		{ 200000, 0, 0, STATUS_OK },
		{ 200000, 199999, 2, STATUS_INVALID_ARGUMENT },
		{ 200000, 200000, 1, STATUS_INVALID_ARGUMENT },
		{ 200000, -1, 1, STATUS_INVALID_ARGUMENT },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("heap of %zu, %zu at %ld", test.heapSize, test.size,
			(long)test.offset);
		uint8* heap = make_uncompressed_heap(test.heapSize);
		// the heap behind 16 bytes of something else
		uint8* file = (uint8*)malloc(test.heapSize + 16);
		memcpy(file + 16, heap, test.heapSize);
		BMemoryIO io((const void*)file, test.heapSize + 16);
		MessageRecorder messages;
		PackageFileHeapReader reader(&messages, &io, 16, test.heapSize,
			test.heapSize, NULL);
		ASSERT_EQ(reader.Init(), STATUS_OK);

		uint8* buffer = (uint8*)malloc(test.size + 1);
		EXPECT_EQ(reader.ReadData(test.offset, buffer, test.size),
			test.status);
		if (test.status == STATUS_OK)
			EXPECT_MEMEQ(buffer, heap + test.offset, test.size);
		free(buffer);
		free(file);
		free(heap);
	}
	test_clear_context();
}


TEST(HeapReader, Geometry)
{
	memory_tree_reset_vfs();
	struct Case {
		const char* name;
		size_t compressedSize;
		uint64 uncompressedSize;
		// the table (big-endian uint16), then the chunk data is zeros
		uint16 table[3];
		bool compressed;
		status_code status;
		const char* message;
	};
	// Sizes written as a sum are chunk data plus table. In "last chunk at the end" the entries 2
	// and 2 mean two chunks of 3 bytes, so the last chunk starts at 6, where the data ends, and is
	// left with nothing. In "last chunk beyond 64 KiB" the entry 0 puts the last chunk at offset
	// 1, which gives it 65538 - 1 = 65537 bytes.
	static const Case kCases[] = {
		{ "empty", 0, 0, {}, true, STATUS_OK, "" },
		{ "empty but stored", 1, 0, {}, true, STATUS_BAD_DATA,
			"Invalid total compressed heap size (!= 0, empty heap)\n" },
		{ "no room for the table", 4, 3 * 65536, {}, true, STATUS_BAD_DATA,
			"Invalid total compressed heap size (4, uncompressed 196608)\n" },
		{ "one chunk", 10, 100, {}, true, STATUS_OK, "" },
		{ "last chunk larger than its data", 101, 100, {}, true,
			STATUS_BAD_DATA, "Invalid total compressed heap size (101, "
				"uncompressed: 100, last chunk offset: 0)\n" },
		{ "last chunk beyond 64 KiB", 65538 + 2, 65536 + 65536, { 0 }, true,
			STATUS_BAD_DATA, "Invalid total compressed heap size (65538, "
				"uncompressed: 131072, last chunk offset: 1)\n" },
		{ "last chunk at the end", 6 + 4, 65536 * 2 + 1, { 2, 2 }, true,
			STATUS_BAD_DATA, "Invalid total compressed heap size (6, "
				"uncompressed: 131073, last chunk offset: 6)\n" },
		{ "chunk data in the table's place", 2 + 2, 65537, { 1 }, true,
			STATUS_BAD_DATA, NULL },
		{ "uncompressed of two sizes", 10, 11, {}, false, STATUS_BAD_DATA,
			"Compressed and uncompressed heap sizes (10 vs. 11) don't match "
			"for uncompressed heap.\n" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("%s", test.name);
		uint8* heap = (uint8*)calloc(1, test.compressedSize + 1);
		size_t chunks = (test.uncompressedSize + kChunk - 1) / kChunk;
		// The table is written just when chunk data fits in front of it; with a smaller heap the
		// subtraction below would wrap. "no room for the table" needs 2 * 2 = 4 bytes in a heap of
		// 4, so it stays zeros.
		if (test.compressed && chunks > 1
			&& 2 * (chunks - 1) < test.compressedSize) {
			uint8* table = heap + test.compressedSize - 2 * (chunks - 1);
			for (size_t j = 0; j + 1 < chunks; j++) {
				table[2 * j] = test.table[j] >> 8;
				table[2 * j + 1] = test.table[j] & 0xff;
			}
		}
		BMemoryIO io((const void*)heap, test.compressedSize);
		MessageRecorder messages;
		DecompressionAlgorithmOwner* algorithm
			= test.compressed ? fill_algorithm() : NULL;
		PackageFileHeapReader reader(&messages, &io, 0, test.compressedSize,
			test.uncompressedSize, algorithm);
		if (algorithm != NULL)
			algorithm->ReleaseReference();
		EXPECT_EQ(reader.Init(), test.status);
		if (test.message != NULL)
			EXPECT_STREQ(messages.Text(), test.message);
		free(heap);
	}
	test_clear_context();
}


TEST(HeapReader, CompressedReads)
{
	memory_tree_reset_vfs();
	// chunk 0 "A" and chunk 2 "C" compressed, chunk 1 stored as it is
	// (65536 bytes, table entry 65535), chunk 3 the last: 3 bytes, "xyz"
	// stored as they are
	char* raw = (char*)malloc(kChunk + 1);
	memset(raw, 'r', kChunk);
	raw[kChunk] = '\0';
	const char* chunks[] = { "A", raw, "C", "xyz" };
	// This gives 1 + 65536 + 1 + 3 bytes of chunks and 6 of table. Chunk 1 is stored at its
	// uncompressed size and so is not decompressed, which is why the first read below counts a
	// single call.
	CompressedHeap heap(chunks, 4);
	BMemoryIO io((const void*)heap.bytes.Data(), heap.bytes.Size());
	MessageRecorder messages;
	DecompressionAlgorithmOwner* algorithm = fill_algorithm();
	PackageFileHeapReader reader(&messages, &io, 0, heap.bytes.Size(),
		3 * kChunk + 3, algorithm);
	algorithm->ReleaseReference();
	ASSERT_EQ(reader.Init(), STATUS_OK);

	FillAlgorithm::sCalls = 0;
	char buffer[8] = {};
	// the end of chunk 0 and the start of chunk 1, in order
	ASSERT_EQ(reader.ReadData(kChunk - 2, buffer, 4), STATUS_OK);
	EXPECT_STREQ(buffer, "AArr");
	EXPECT_EQ(FillAlgorithm::sCalls, 1);
	ASSERT_EQ(reader.ReadData(3 * kChunk - 1, buffer, 4), STATUS_OK);
	EXPECT_STREQ(buffer, "Cxyz");
	EXPECT_EQ(reader.ReadData(3 * kChunk + 1, buffer, 3),
		STATUS_INVALID_ARGUMENT);

	// a clone reads on with a file and an error output of its own, after
	// the reader has gone
	PackageFileHeapReader* clone = reader.Clone();
	ASSERT_TRUE(clone != NULL);
	BMemoryIO otherIO((const void*)heap.bytes.Data(), heap.bytes.Size());
	clone->SetFile(&otherIO);
	MessageRecorder otherMessages;
	clone->SetErrorOutput(&otherMessages);
	memset(buffer, 0, sizeof(buffer));
	EXPECT_EQ(clone->ReadData(2 * kChunk, buffer, 2), STATUS_OK);
	EXPECT_STREQ(buffer, "CC");

	// a chunk that decompresses short is refused
	const char* shortChunks[] = { "AB", "z" };
	// The two bytes "AB" make FillAlgorithm produce 65535 bytes where 65536 are due. The layout
	// itself is valid, so Init() succeeds and the failure shows at the first read, even one of a
	// single byte.
	CompressedHeap bad(shortChunks, 2);
	BMemoryIO badIO((const void*)bad.bytes.Data(), bad.bytes.Size());
	delete clone;
	PackageFileHeapReader badReader(&messages, &badIO, 0, bad.bytes.Size(),
		kChunk + 1, algorithm = fill_algorithm());
	algorithm->ReleaseReference();
	ASSERT_EQ(badReader.Init(), STATUS_OK);
	messages.Clear();
	EXPECT_EQ(badReader.ReadData(0, buffer, 1), STATUS_ERROR);
	EXPECT_STREQ(messages.Text(),
		"Failed to decompress chunk data: size mismatch\n");

	// and a file that ends early gives its read failure
	BMemoryIO truncated((const void*)heap.bytes.Data(), 1);
	// Chunk 1 is stored from heap offset 1, which a file of one byte does not reach. The offsets
	// were worked out in Init(), so exchanging the file leaves them in place.
	reader.SetFile(&truncated);
	messages.Clear();
	EXPECT_EQ(reader.ReadData(kChunk, buffer, 1), STATUS_PARTIAL_READ);
	EXPECT_TRUE(strstr(messages.Text(), "failed to read data: ") != NULL);
	free(raw);
}


TEST(HeapReader, DataReaders)
{
	memory_tree_reset_vfs();
	uint8* heapData = make_uncompressed_heap(100000);
	BMemoryIO io((const void*)heapData, 100000);
	MessageRecorder messages;
	PackageFileHeapReader heap(&messages, &io, 0, 100000, 100000, NULL);
	ASSERT_EQ(heap.Init(), STATUS_OK);

	BPackageData inlineData;
	EXPECT_TRUE(inlineData.IsEncodedInline());
	EXPECT_EQ(inlineData.Size(), 0);
	inlineData.SetData((uint8)8, "12345678");
	BPackageData heapRange;
	// The size comes first, then the offset: bytes 65000 to 65999, of which 536 lie in chunk 0 and
	// 464 in chunk 1.
	heapRange.SetData(1000, 65000);
	EXPECT_FALSE(heapRange.IsEncodedInline());

	BPackageDataReaderFactory factory;
	BAbstractBufferedDataReader* reader;
	// the inline bytes are read without the heap
	ASSERT_EQ(factory.CreatePackageDataReader(NULL, inlineData, reader),
		STATUS_OK);
	char buffer[1001] = {};
	EXPECT_EQ(reader->ReadData(0, buffer, 8), STATUS_OK);
	EXPECT_STREQ(buffer, "12345678");
	// 4 + 5 is one past the 8 inline bytes. This reader answers with STATUS_ERROR where the heap
	// range reader below gives STATUS_INVALID_ARGUMENT.
	EXPECT_EQ(reader->ReadData(4, buffer, 5), STATUS_ERROR);
	EXPECT_EQ(reader->ReadData(-1, buffer, 1), STATUS_INVALID_ARGUMENT);
	// An empty read succeeds even at an offset past the end.
	EXPECT_EQ(reader->ReadData(9, buffer, 0), STATUS_OK);
	delete reader;

	ASSERT_EQ(factory.CreatePackageDataReader(&heap, heapRange, reader),
		STATUS_OK);
	EXPECT_EQ(reader->ReadData(0, buffer, 1000), STATUS_OK);
	EXPECT_MEMEQ(buffer, heapData + 65000, 1000);
	EXPECT_EQ(reader->ReadData(999, buffer, 2), STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(reader->ReadData(-1, buffer, 1), STATUS_INVALID_ARGUMENT);
	char output[10];
	BMemoryIO outputIO(output, sizeof(output));
	EXPECT_EQ(reader->ReadDataToOutput(990, 10, &outputIO), STATUS_OK);
	EXPECT_MEMEQ(output, heapData + 65990, 10);
	// an output that fills up
	BMemoryIO smallOutput(output, 4);
	EXPECT_EQ(reader->ReadDataToOutput(0, 10, &smallOutput),
		STATUS_PARTIAL_WRITE);
	delete reader;
	free(heapData);
}
