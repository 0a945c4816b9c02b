// Reading messages from buffers that come from elsewhere: the argument
// checks, every malformed layout the validation rejects, and thousands of
// mutated buffers, each ending right before an inaccessible page, so that
// reading one byte too far crashes the test.

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/process.h>
#include <util/KMessage.h>

#include "fuzz_random.h"
#include "kernel_message_bytes.h"
#include "test.h"

namespace {

// The type codes are spelled out as numbers, so the buffers do not depend on the constants under
// test. The lookups below use kInt32Type and kRawType and succeed only while those match kLong and
// kRaw.
const uint32 kLong = 0x4c4f4e47;
const uint32 kRaw = 0x52415754;
const uint32 kAny = 0x414e5954;

// Offsets in the well-formed buffer below.
const int32 kInts = 28;		// fixed size: two int32 elements
// The "ints" field starts at 28 and is 32 bytes long, so this one starts at 28 + 32 = 60. It must
// move whenever the field before it changes size.
const int32 kBlob = 60;		// variable size: "abc" and "de"
const int32 kContentSize = 98;
// Two bytes more than the content, so a capacity taken from the argument (100) can be told from
// one taken from the header (98).
const int32 kBufferSize = 100;


// The well-formed buffer, written out by hand; 128 bytes are available.
void
make_well_formed(Bytes& bytes)
{
	// Each field header is 18 fixed bytes plus the name with its NUL, padded to a multiple of 4:
	// 18 + 5 + 1 = 24. "ints" then holds 2 * 4 bytes, 32 in all. "blob" holds a size word, 3 bytes
	// and 1 of padding, then a size word and 2 bytes: 24 + 8 + 6 = 38. The last element is not
	// padded, so the content ends at 60 + 38 = 98.
	bytes.MessageHeader(kContentSize, 0x77686174)
		// at 28
		.FieldHeader(kLong, 4, 2, 32, 24).Text("ints", 5).Zeros(1)
		.U32(1).U32(2)
		// at 60
		.FieldHeader(kRaw, -1, 2, 38, 24).Text("blob", 5).Zeros(1)
		.U32(3).Text("abc", 3).Zeros(1)		// at 84
		.U32(2).Text("de", 2)				// at 92
		.Zeros(128 - kContentSize);
}


// One overwrite in the well-formed buffer, with the offset counted from the start of the buffer.
// Entries left out of a case's initializer are zeroed, which gives them width 0 and makes apply()
// skip them.
struct Patch {
	int32 offset;
	int width;		// 0 = unused, else 1, 2 or 4 bytes
	uint32 value;
};

struct LayoutCase {
	const char* name;
	// Two patches allow a case to break one rule while keeping another intact. With header size 23
	// and field size 31, the 8 bytes of elements still fill the field exactly (23 + 8 = 31), so
	// only the alignment of the header is wrong.
	Patch patches[2];
	// The size passed to SetTo(), not the bytes really present, which are 128 in each case. -1
	// makes SetTo() take the size from the header.
	int32 bufferSize;
	status_code expected;
};

// The offsets within a field are 4 for the element size, 8 for the count, 12 for the field size,
// 16 for the header size and 18 for the name. A next field would start at the aligned offset 100,
// so content size 100 only adds padding, while 119 leaves 19 bytes, one too few for a field
// header. Count 0x40000001 times 4 wraps to 4 in 32 bits, so a check using a 32-bit product would
// take the elements for small.
const LayoutCase kLayoutCases[] = {
	{ "well formed", {}, kBufferSize, STATUS_OK },
	{ "more buffer than content", {}, 128, STATUS_OK },
	{ "the size taken from the header", {}, -1, STATUS_OK },
	{ "padding after the last field", { { 4, 4, 100 } }, kBufferSize,
		STATUS_OK },
	{ "no fields", { { 4, 4, 28 } }, kBufferSize, STATUS_OK },

	{ "wrong magic", { { 0, 4, 0x6b4d7348 } }, kBufferSize, STATUS_BAD_DATA },
	{ "size below the header", { { 4, 4, 27 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "size past the buffer", { { 4, 4, 101 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "buffer shorter than the size", {}, 97, STATUS_BAD_DATA },
	{ "header size below 28, size from the header", { { 4, 4, 20 } }, -1,
		STATUS_BAD_DATA },
	{ "negative size", { { 4, 4, 0x80000000 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "fewer than 20 bytes for a field", { { 4, 4, 119 } }, 120,
		STATUS_BAD_DATA },
	{ "type 'ANYT'", { { kInts, 4, kAny } }, kBufferSize, STATUS_BAD_DATA },
	{ "negative element count", { { kInts + 8, 4, 0xffffffff } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "field size below 20", { { kInts + 12, 4, 19 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "last field's size runs past the content", { { kBlob + 12, 4, 39 } },
		kBufferSize, STATUS_BAD_DATA },
	{ "field size far past the content", { { kInts + 12, 4, 0x7fffffff } },
		kBufferSize, STATUS_BAD_DATA },
	{ "header size below 20", { { kInts + 16, 2, 19 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "header size past the field", { { kInts + 16, 2, 33 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "negative header size", { { kInts + 16, 2, 0x8000 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "header size not a multiple of 4",
		{ { kInts + 16, 2, 23 }, { kInts + 12, 4, 31 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "empty name", { { kInts + 18, 1, 0 } }, kBufferSize, STATUS_BAD_DATA },
	{ "name without its NUL in the header",
		{ { kInts + 22, 1, 'x' }, { kInts + 23, 1, 'y' } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "fixed-size elements past the field", { { kInts + 8, 4, 3 } },
		kBufferSize, STATUS_BAD_DATA },
	{ "fixed-size elements past the field, 32-bit product wraps",
		{ { kInts + 8, 4, 0x40000001 } }, kBufferSize, STATUS_BAD_DATA },
	{ "huge fixed element size", { { kInts + 4, 4, 0x7fffffff } },
		kBufferSize, STATUS_BAD_DATA },
	{ "field size past its last fixed-size element",
		{ { kInts + 8, 4, 1 } }, kBufferSize, STATUS_BAD_DATA },
	{ "size word past the content", { { kBlob + 8, 4, 3 } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "variable-size element past the content", { { 92, 4, 3 } },
		kBufferSize, STATUS_BAD_DATA },
	{ "huge variable-size element", { { 84, 4, 0x7fffffff } }, kBufferSize,
		STATUS_BAD_DATA },
	{ "negative variable-size element", { { 84, 4, 0xffffffff } },
		kBufferSize, STATUS_BAD_DATA },
	{ "field size short of the last variable-size element",
		{ { kBlob + 12, 4, 37 } }, kBufferSize, STATUS_BAD_DATA },
	{ "variable-size field without elements but with data",
		{ { kBlob + 8, 4, 0 } }, kBufferSize, STATUS_BAD_DATA },
};


void
apply(Bytes& bytes, const Patch& patch)
{
	// Width 0 matches no case and leaves the buffer alone.
	switch (patch.width) {
		case 1:
			bytes.Data()[patch.offset] = patch.value;
			break;
		case 2:
			bytes.Patch16(patch.offset, patch.value);
			break;
		case 4:
			bytes.Patch32(patch.offset, patch.value);
			break;
	}
}


// The state a message must be in after a failed SetTo(): a bare 28-byte header, no fields and a
// What() of 0. Nothing of its earlier content or of the rejected buffer may show through.
bool
is_unset(const KMessage& message)
{
	return message.ContentSize() == 28 && message.BufferCapacity() == 28
		&& message.IsEmpty() && message.What() == 0;
}

}	// namespace


// Each case must fail on its arguments alone; apart from the null one, the buffer holds a valid
// message. Without KMESSAGE_INIT_FROM_BUFFER the call sets up a new message in the buffer, which
// is why -1 is refused there, and so are the read-only and clone flags.
TEST(KMessageValidation, SetToChecksItsArguments)
{
	ensure_heap();
	Bytes bytes;
	make_well_formed(bytes);
	struct {
		const char* name;
		void* buffer;
		int32 size;
		uint32 flags;
	} const kCases[] = {
		{ "null buffer", NULL, kBufferSize, KMESSAGE_INIT_FROM_BUFFER },
		{ "negative size for a new message", bytes.Data(), -1, 0 },
		{ "size below the header", bytes.Data(), 27,
			KMESSAGE_INIT_FROM_BUFFER },
		{ "read-only new message", bytes.Data(), kBufferSize,
			KMESSAGE_READ_ONLY },
		{ "cloned new message", bytes.Data(), kBufferSize,
			KMESSAGE_CLONE_BUFFER },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		KMessage message;
		int32 value = 1;
		// The message gets a field of its own first, so that is_unset() fails if SetTo() returns
		// its error without dropping the old content.
		ASSERT_EQ(message.AddData("old", kInt32Type, &value, 4), STATUS_OK);
		EXPECT_EQ(message.SetTo(kCases[i].buffer, kCases[i].size, 5,
			kCases[i].flags), STATUS_INVALID_ARGUMENT);
		EXPECT_TRUE(is_unset(message));
	}
	test_clear_context();
}


TEST(KMessageValidation, MalformedLayoutsAreRejected)
{
	ensure_heap();
	for (size_t i = 0; i < TEST_CASE_COUNT(kLayoutCases); i++) {
		const LayoutCase& layout = kLayoutCases[i];
		test_set_context("%s", layout.name);
		Bytes bytes;
		make_well_formed(bytes);
		// Both slots are applied in order; unused ones do nothing.
		for (const Patch& patch : layout.patches)
			apply(bytes, patch);

		KMessage message;
		int32 value = 1;
		ASSERT_EQ(message.AddData("old", kInt32Type, &value, 4), STATUS_OK);
		EXPECT_EQ(message.SetTo(bytes.Data(), layout.bufferSize),
			layout.expected);
		if (layout.expected != STATUS_OK) {
			EXPECT_TRUE(is_unset(message));
			continue;
		}
		// An accepted buffer is used where it lies, without a copy, so it has to outlive the
		// message.
		EXPECT_TRUE(message.Buffer() == bytes.Data());
		EXPECT_EQ(message.What(), 0x77686174);
	}
	test_clear_context();
}


TEST(KMessageValidation, WellFormedBufferIsReadInPlace)
{
	ensure_heap();
	Bytes bytes;
	make_well_formed(bytes);
	KMessage message;
	ASSERT_EQ(message.SetTo(bytes.Data(), kBufferSize), STATUS_OK);
	EXPECT_TRUE(message.Buffer() == bytes.Data());
	EXPECT_EQ(message.ContentSize(), kContentSize);
	EXPECT_EQ(message.BufferCapacity(), kBufferSize);
	EXPECT_FALSE(message.IsEmpty());

	const void* data;
	int32 size;
	ASSERT_EQ(message.FindData("ints", kInt32Type, 1, &data, &size), STATUS_OK);
	EXPECT_EQ(*(const int32*)data, 2);
	ASSERT_EQ(message.FindData("blob", kRawType, 0, &data, &size), STATUS_OK);
	EXPECT_EQ(size, 3);
	// The data pointer skips the size word: the first element's word is at 84, its bytes at 88.
	// The second has its word at 92 and its bytes at 96.
	EXPECT_EQ((const uint8*)data - bytes.Data(), 88);
	ASSERT_EQ(message.FindData("blob", kRawType, 1, &data, &size), STATUS_OK);
	EXPECT_EQ(size, 2);
	EXPECT_EQ((const uint8*)data - bytes.Data(), 96);

	// read-only: nothing may be added, and the buffer stays as it was
	int32 value = 3;
	// Both ways of growing are tried, an element for an existing field and a whole new field,
	// since each must refuse on its own.
	EXPECT_EQ(message.AddData("blob", kRawType, "f", 1, false),
		STATUS_NOT_ALLOWED);
	EXPECT_EQ(message.AddData("new", kInt32Type, &value, 4),
		STATUS_NOT_ALLOWED);
	Bytes original;
	make_well_formed(original);
	// All 128 bytes are compared, so a write past the 100 bytes given to SetTo() would show too.
	EXPECT_MEMEQ(bytes.Data(), original.Data(), 128);

	// the size may come from the header
	ASSERT_EQ(message.SetTo(bytes.Data(), -1), STATUS_OK);
	// With -1 the message knows of no slack behind its content, so the capacity is 98 and not 100.
	EXPECT_EQ(message.BufferCapacity(), kContentSize);
}


TEST(KMessageValidation, CopiesAreTheMessagesOwn)
{
	ensure_heap();
	Bytes bytes;
	make_well_formed(bytes);
	// Taken once the byte buffer is filled, so later differences come from the messages and the
	// explicit malloc() calls. The inner scopes end before each comparison, because a message
	// frees its buffer only when destroyed.
	int initialHeap = heap_available();
	{
		KMessage message;
		ASSERT_EQ(message.SetTo((const uint8*)bytes.Data(), kBufferSize,
			KMESSAGE_CLONE_BUFFER), STATUS_OK);
		EXPECT_TRUE(message.Buffer() != bytes.Data());
		EXPECT_EQ(message.BufferCapacity(), 128);
		EXPECT_MEMEQ(message.Buffer(), bytes.Data(), kContentSize);
		// a copy may be changed; the source stays
		EXPECT_EQ(message.AddData("blob", kRawType, "f", 1, false), STATUS_OK);
		// The old content ends at 98. The new size word must be aligned, so it goes to 100 and
		// takes 4 bytes, followed by the single data byte: 105.
		EXPECT_EQ(message.ContentSize(), 100 + 4 + 1);
		Bytes original;
		make_well_formed(original);
		EXPECT_MEMEQ(bytes.Data(), original.Data(), 128);
	}

	// an unaligned buffer is copied too, its size taken from the header
	static uint8 unaligned[129];
	// The array has one byte more than the copy, which makes room for the shift by one.
	memcpy(unaligned + 1, bytes.Data(), 128);
	{
		KMessage message;
		ASSERT_EQ(message.SetTo(unaligned + 1, -1), STATUS_OK);
		EXPECT_TRUE(message.Buffer() != unaligned + 1);
		EXPECT_EQ((addr_t)message.Buffer() % 4, 0);
		EXPECT_EQ(message.ContentSize(), kContentSize);
		const void* data;
		int32 size;
		EXPECT_EQ(message.FindData("ints", kInt32Type, &data, &size),
			STATUS_OK);
	}
	EXPECT_EQ(heap_available(), initialHeap);

	// a buffer handed over is freed with the message, but stays the
	// caller's when it does not hold a message
	void* handedOver = malloc(kBufferSize);
	ASSERT_TRUE(handedOver != NULL);
	memcpy(handedOver, bytes.Data(), kBufferSize);
	{
		KMessage message;
		ASSERT_EQ(message.SetTo(handedOver, kBufferSize, 0,
			KMESSAGE_INIT_FROM_BUFFER | KMESSAGE_OWNS_BUFFER), STATUS_OK);
		EXPECT_TRUE(message.Buffer() == handedOver);
	}
	EXPECT_EQ(heap_available(), initialHeap);

	void* rejected = malloc(kBufferSize);
	ASSERT_TRUE(rejected != NULL);
	// An all-zero buffer fails the check of the magic, so SetTo() returns before it takes
	// ownership.
	memset(rejected, 0, kBufferSize);
	{
		KMessage message;
		EXPECT_EQ(message.SetTo(rejected, kBufferSize, 0,
			KMESSAGE_INIT_FROM_BUFFER | KMESSAGE_OWNS_BUFFER),
			STATUS_BAD_DATA);
	}
	// The caller frees the buffer after the message is gone. Had the message kept ownership
	// despite the error, this would be a double free.
	free(rejected);
	EXPECT_EQ(heap_available(), initialHeap);
}


TEST(KMessageValidation, ElementsAddedAfterTrailingPaddingFollowTheLastOne)
{
	ensure_heap();
	// the last field's one-byte element ends at 53, the content at 56
	Bytes bytes;
	// The field is 24 + 1 = 25 bytes long and ends at 28 + 25 = 53; three zeros bring the content
	// to 56. Appending at the content's end would leave a gap inside the field.
	bytes.MessageHeader(56)
		.FieldHeader(0x424f4f4c, 1, 1, 25, 24).Text("flag", 5).Zeros(1)
		.U8(1).Zeros(3);
	KMessage message;
	ASSERT_EQ(message.SetTo((const uint8*)bytes.Data(), bytes.Size(),
		KMESSAGE_CLONE_BUFFER), STATUS_OK);
	bool value = true;
	ASSERT_EQ(message.AddData("flag", kBoolType, &value, 1), STATUS_OK);

	Bytes expected;
	// The second element goes directly behind the first, at 53, over the old padding. The field
	// grows to 26 bytes while the content shrinks from 56 to 54.
	expected.MessageHeader(54)
		.FieldHeader(0x424f4f4c, 1, 2, 26, 24).Text("flag", 5).Zeros(1)
		.U8(1).U8(1);
	EXPECT_EQ(message.ContentSize(), 54);
	EXPECT_MEMEQ(message.Buffer(), expected.Data(), 54);
}


namespace {

// Seeds for the mutations: representative messages as the loader builds
// them.
const int kSeedCount = 5;
// Must stay a multiple of the page size, since GuardedBuffer places its inaccessible page exactly
// this far into the mapping.
const size_t kMaxBuffer = 4096;

// The data array must not be larger than kMaxBuffer, because fuzz() copies a seed into a work
// buffer of that size.
struct Seed {
	uint8 data[1024];
	int32 size;
};

Seed sSeeds[kSeedCount];


// Keeps only the content, not the spare capacity behind it. A message that does not fit returns
// false, which fails the assertion in fuzz() instead of cutting the seed short.
bool
keep_seed(Seed& seed, const KMessage& message)
{
	if ((size_t)message.ContentSize() > sizeof(seed.data))
		return false;
	memcpy(seed.data, message.Buffer(), message.ContentSize());
	seed.size = message.ContentSize();
	return true;
}


bool
make_seeds()
{
	KMessage bootVolume;
	int64 offset = 0x100000;
	bool yes = true;
	int32 zero = 0;
	uint8 identifier[79];
	memset(identifier, 0x5a, sizeof(identifier));
	bootVolume.SetData("partition offset", kInt64Type, &offset, 8);
	bootVolume.SetData("packaged", kBoolType, &yes, 1);
	bootVolume.AddData("packages state", kStringType, "state_1", 8);
	bootVolume.SetData("boot method", kInt32Type, &zero, 4);
	bootVolume.SetData("disk identifier", kRawType, identifier, 79);

	KMessage variable;
	// With their NULs the texts are 1 to 6 bytes long, so every remainder modulo 4, and with it
	// each amount of padding between elements, occurs.
	const char* const kTexts[] = { "", "a", "bc", "def", "ghij", "klmno" };
	for (const char* text : kTexts)
		variable.AddData("texts", kStringType, text, strlen(text) + 1, false);
	variable.AddData("tail", kRawType, "z", 1, false);

	KMessage arrays;
	const int16 shorts[] = { 1, 2, 3 };
	const int64 longs[] = { -1, 0, 1 };
	arrays.AddArray("shorts", kInt16Type, shorts, 2, 3);
	arrays.AddArray("longs", kInt64Type, longs, 8, 3);
	// Fields without elements, one of fixed and one of variable size, end right after their
	// headers.
	arrays.AddField("empty fixed", kInt8Type, 1, NULL);
	arrays.AddField("empty variable", kRawType, -1, NULL);

	// Many small fields give the mutations many headers to hit and make the walk from field to
	// field long.
	KMessage many;
	for (int i = 0; i < 12; i++) {
		char name[8];
		snprintf(name, sizeof(name), "n%d", i);
		uint8 byte = i;
		many.AddData(name, kInt8Type, &byte, 1);
	}

	// A message with no fields is just its header, the smallest valid input.
	KMessage empty;
	return keep_seed(sSeeds[0], bootVolume) && keep_seed(sSeeds[1], variable)
		&& keep_seed(sSeeds[2], arrays) && keep_seed(sSeeds[3], many)
		&& keep_seed(sSeeds[4], empty);
}


// The buffer under test ends right where an inaccessible page begins.
class GuardedBuffer {
public:
	GuardedBuffer() : fMapping(NULL) {}
	// One call releases both the usable part and the inaccessible page. It also covers an Init()
	// that failed at its second step, as fMapping is set by then.
	~GuardedBuffer()
	{
		if (fMapping != NULL)
			host_munmap(fMapping, kMaxBuffer + kPageSize);
	}

	bool
	Init()
	{
		// The whole range is mapped in one piece first, so the page after the buffer belongs to
		// this mapping. Replacing it with HOST_MAP_FIXED below therefore cannot hit memory used by
		// something else.
		void* mapping = host_mmap(NULL, kMaxBuffer + kPageSize,
			HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS, -1, 0);
		if (mapping == HOST_MAP_FAILED)
			return false;
		fMapping = (uint8*)mapping;
		const int kNoAccess = 0;
		return host_mmap(fMapping + kMaxBuffer, kPageSize, kNoAccess,
				HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
			!= HOST_MAP_FAILED;
	}

	// Valid only after Init() has succeeded. A buffer of n bytes goes to End() - n; as End() is
	// page-aligned, n also decides the alignment of its start. 100 bytes start aligned to 4, 98 do
	// not, so varying sizes reach both the in-place and the copying path.
	uint8* End() const { return fMapping + kMaxBuffer; }

private:
	uint8* fMapping;
};


// Values at the edges of the checks: around the 20-byte field minimum and the 28-byte message
// header, and at the limits of signed and unsigned 16-bit and 32-bit numbers. 0x40000001 wraps to
// 4 when multiplied by 4.
const uint32 kExtremes[] = { 0, 1, 3, 4, 19, 20, 21, 24, 27, 28, 29, 0x7fff,
	0x8000, 0xffff, 0x7ffffffc, 0x7fffffff, 0x80000000, 0xfffffffc,
	0xffffffff, 0x40000001, kAny };


// Mutates work[0, *size) in place; the result may be up to kMaxBuffer long.
void
mutate(uint8* work, int32* size)
{
	int32 length = *size;
	switch (random_below(7)) {
		case 0:
			work[random_below(length)] ^= 1 << random_below(8);
			break;
		case 1:
			work[random_below(length)] = next_random();
			break;
		case 2:
		{
			// mostly where field headers and size words are
			uint32 value = random_below(4) == 0 ? next_random()
				: kExtremes[random_below(TEST_CASE_COUNT(kExtremes))];
			int32 offset = random_below(length / 4) * 4;
			if (offset + 4 <= length)
				memcpy(work + offset, &value, 4);
			break;
		}
		case 3:
		{
			// Only the low 16 bits are kept, so 0x7fffffff becomes 0xffff and 0x80000000 becomes
			// 0.
			uint16 value = random_below(2) == 0 ? next_random()
				: kExtremes[random_below(TEST_CASE_COUNT(kExtremes))];
			// The header size sits at offset 16 of a field, a multiple of 4 from the start of the
			// buffer: for a field at 28 that is 44. Starting at 16 leaves the first header words
			// alone, and offsets that run past the end are dropped below.
			int32 offset = random_below(length / 4) * 4 + 16;
			if (offset + 2 <= length)
				memcpy(work + offset, &value, 2);
			break;
		}
		case 4:
			// Cuts the buffer but leaves the size in the header, which then usually claims more
			// than there is.
			length = random_below(length + 1);
			break;
		case 5:
		{
			int32 extra = 1 + random_below(64);
			if (length + extra > (int32)kMaxBuffer)
				break;
			for (int32 i = 0; i < extra; i++)
				work[length + i] = random_below(3) == 0 ? next_random() : 0;
			length += extra;
			// Half the time the header's size is raised too, so the new bytes count as content and
			// are parsed as padding or fields. Otherwise they stay slack behind the content.
			if (random_below(2) == 0 && length >= 8)
				memcpy(work + 4, &length, 4);
			break;
		}
		case 6:
		{
			// Either an extreme value or one from 0 to length + 7, which is near enough to the
			// truth to pass the first checks often.
			int32 value = random_below(2) == 0
				? (int32)kExtremes[random_below(TEST_CASE_COUNT(kExtremes))]
				: (int32)random_below(length + 8);
			if (length >= 8)
				memcpy(work + 4, &value, 4);
			break;
		}
	}
	*size = length;
}


// Sent through the pipe as raw bytes from the child to its parent. Both run the same program, so
// the layout matches; it must not gain pointers.
struct FuzzStatistics {
	int accepted;
	int rejected;
	int extended;
};


// Given to Dump() so that it reads and formats the whole message without flooding the test's
// output.
void
discard(const char* format, ...)
{
}


bool
within(const void* start, size_t size, const uint8* buffer, int32 bufferSize)
{
	const uint8* bytes = (const uint8*)start;
	// The end itself is allowed as a start, which an empty element at the end of the content
	// needs. The size is compared with the bytes left rather than added to the pointer, so a huge
	// size cannot wrap around.
	return bytes >= buffer && bytes <= buffer + bufferSize
		&& size <= (size_t)(buffer + bufferSize - bytes);
}


// Reads every field and (up to a bound) every element of an accepted
// message, touching each byte an element starts and ends with.
void
walk_accepted(KMessage& message, const uint8* buffer, int32 bufferSize)
{
	const int32 kElementLimit = 256;
	// Volatile keeps the compiler from dropping the reads, which are what would hit the
	// inaccessible page.
	volatile uint8 sink = 0;
	int32 contentSize = message.ContentSize();
	EXPECT_TRUE(contentSize >= 28 && contentSize <= bufferSize);

	KMessageField field;
	int fields = 0;
	while (message.GetNextField(&field) == STATUS_OK) {
		fields++;
		const char* name = field.Name();
		// The start is checked before strlen() reads from it; the second check then includes the
		// NUL.
		ASSERT_TRUE(within(name, 1, buffer, contentSize));
		ASSERT_TRUE(within(name, strlen(name) + 1, buffer, contentSize));

		KMessageField found;
		ASSERT_EQ(message.FindField(name, field.TypeCode(), &found),
			STATUS_OK);
		// Mutations can give two fields the same name and type. FindField() returns the first, so
		// the result may lie before the current field but never behind it.
		EXPECT_TRUE(found.Name() <= name);

		int32 count = field.CountElements();
		for (int32 i = 0; i < count; i++) {
			// After 256 elements the loop jumps to the last one, which lies closest to the end.
			// With 1000 elements it visits 0 to 255 and then 999.
			if (i == kElementLimit)
				i = count - 1;
			int32 size = -1;
			const void* element = field.ElementAt(i, &size);
			ASSERT_TRUE(element != NULL && size >= 0);
			ASSERT_TRUE(within(element, size, buffer, contentSize));
			const uint8* bytes = (const uint8*)element;
			if (size > 0)
				sink += bytes[0] + bytes[size - 1];
		}
		// The index one past the last must give NULL rather than a pointer behind the field.
		EXPECT_TRUE(field.ElementAt(count) == NULL);
	}
	EXPECT_EQ(fields == 0, message.IsEmpty());
	message.Dump(discard);
}


// Copies an accepted message and adds to it: an element to its last field
// and a new field, both of which must read back.
void
extend_accepted(const uint8* buffer, int32 bufferSize,
	FuzzStatistics& statistics)
{
	KMessage copy;
	ASSERT_EQ(copy.SetTo(buffer, bufferSize, KMESSAGE_CLONE_BUFFER),
		STATUS_OK);

	KMessageField last;
	while (true) {
		// The search goes on from a copy, so last still names the final field when GetNextField()
		// fails. For a message without fields it stays unset, and Message() is NULL below.
		KMessageField next = last;
		if (copy.GetNextField(&next) != STATUS_OK)
			break;
		last = next;
	}
	static uint8 data[64];
	memset(data, 0xa5, sizeof(data));
	// Fixed-size fields accept only their own element size. For the others, 7 is not a multiple of
	// 4, so the new field added later has to be aligned after it.
	int32 size = last.HasFixedElementSize() ? last.ElementSize() : 7;
	// A mutated element size may exceed the 64 bytes of data; such fields are left as they are.
	if (last.Message() != NULL && size <= (int32)sizeof(data)) {
		int32 count = last.CountElements();
		ASSERT_EQ(last.AddElement(data, size), STATUS_OK);
		int32 readSize = -1;
		// The count from before the call is the index of the new element.
		const void* element = last.ElementAt(count, &readSize);
		EXPECT_EQ(readSize, size);
		EXPECT_MEMEQ(element, data, size);
	}

	int32 value = 0x5eed;
	if (copy.FindField("added by the test", NULL) == STATUS_OK)
		return;
	ASSERT_EQ(copy.AddData("added by the test", kInt32Type, &value, 4),
		STATUS_OK);
	const void* element;
	int32 readSize;
	ASSERT_EQ(copy.FindData("added by the test", kInt32Type, &element,
		&readSize), STATUS_OK);
	EXPECT_EQ(*(const int32*)element, 0x5eed);
	statistics.extended++;
}


void
fuzz(int iterations, FuzzStatistics& statistics)
{
	GuardedBuffer guarded;
	ASSERT_TRUE(guarded.Init());
	ASSERT_TRUE(make_seeds());
	static uint8 work[kMaxBuffer];

	// The fixed seed makes each run produce the same buffers, so the iteration number in a failure
	// message is enough to find the case again.
	fuzz_random_seed(0x2545f491);
	for (int iteration = 0; iteration < iterations; iteration++) {
		test_set_context("iteration %d", iteration);
		const Seed& seed = sSeeds[random_below(kSeedCount)];
		int32 size = seed.size;
		memcpy(work, seed.data, size);
		// One to four mutations in a row, so that damage can combine, such as a cut buffer with a
		// changed size.
		int mutations = 1 + random_below(4);
		for (int i = 0; i < mutations; i++)
			mutate(work, &size);

		// The last byte lies directly before the inaccessible page, whatever the size.
		uint8* buffer = guarded.End() - size;
		memcpy(buffer, work, size);
		int32 headerSize = -1;
		if (size >= 8)
			memcpy(&headerSize, buffer + 4, 4);

		KMessage message;
		status_code status;
		// The four ways are chosen at random: writable in place, cloned, size from the header, and
		// read-only with a given size. The third falls back to the last when its condition does
		// not hold.
		switch (random_below(4)) {
			case 0:
				status = message.SetTo(buffer, size, 0,
					KMESSAGE_INIT_FROM_BUFFER);
				break;
			case 1:
				status = message.SetTo((const uint8*)buffer, size,
					KMESSAGE_CLONE_BUFFER);
				break;
			case 2:
				// the caller vouches for the header's size
				if (size >= 28 && headerSize >= 0 && headerSize <= size) {
					status = message.SetTo((const uint8*)buffer, -1);
					break;
				}
				// fall through
			default:
				status = message.SetTo((const uint8*)buffer, size);
				break;
		}
		if (status != STATUS_OK) {
			EXPECT_TRUE(status == STATUS_BAD_DATA
				|| status == STATUS_INVALID_ARGUMENT);
			EXPECT_TRUE(is_unset(message));
			statistics.rejected++;
			continue;
		}

		statistics.accepted++;
		const uint8* read = (const uint8*)message.Buffer();
		// A message read in place may refer to the buffer's full size. For a copy the buffer's
		// size means nothing, so its own content size is the bound.
		int32 readable = read == buffer ? size : message.ContentSize();
		walk_accepted(message, read, readable);
		extend_accepted(buffer, size, statistics);
		// A failed assertion in the helpers returns only from the helper, so the loop has to stop
		// here. The context is left set and still names the iteration.
		if (test_current_failed())
			return;
	}
	test_clear_context();
}

}	// namespace


// A size taken from the header is checked, magic first, before anything is
// copied or walked: each buffer holds 100 bytes and ends where an
// inaccessible page begins, so using a damaged size crashes the test.
TEST(KMessageValidation, SizeFromTheHeaderIsCheckedBeforeUse)
{
	ensure_heap();
	struct {
		const char* name;
		uint32 magic;
		uint32 size;
		status_code expected;
	} const kCases[] = {
		{ "well formed", KMessage::kMagic, kContentSize, STATUS_OK },
		{ "wrong magic", 0x6b4d7348, kContentSize, STATUS_BAD_DATA },
		{ "wrong magic, size past the buffer", 0x6b4d7348, 4096,
			STATUS_BAD_DATA },
		{ "wrong magic, size near 2 GiB", 0, 0x7fffffc0, STATUS_BAD_DATA },
		{ "wrong magic, largest size", 0, 0x7fffffff, STATUS_BAD_DATA },
		{ "size beyond the limit", KMessage::kMagic,
			KMessage::kMaxSizeFromHeader + 4, STATUS_BAD_DATA },
		{ "size below the header", KMessage::kMagic, 27, STATUS_BAD_DATA },
		{ "negative size", KMessage::kMagic, 0x80000000, STATUS_BAD_DATA },
	};
	GuardedBuffer guarded;
	ASSERT_TRUE(guarded.Init());
	int initialHeap = heap_available();

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		// an unaligned buffer is copied, an aligned one read in place
		for (int32 misalignment = 0; misalignment < 2; misalignment++) {
			test_set_context("%s, %s", kCases[i].name,
				misalignment != 0 ? "copied" : "in place");
			Bytes bytes;
			make_well_formed(bytes);
			bytes.Patch32(0, kCases[i].magic);
			bytes.Patch32(4, kCases[i].size);
			// End() is page-aligned and 100 is a multiple of 4, so a misalignment of 0 gives an
			// aligned start and 1 an odd address.
			uint8* buffer = guarded.End() - kBufferSize - misalignment;
			memcpy(buffer, bytes.Data(), kBufferSize + misalignment);

			KMessage message;
			EXPECT_EQ(message.SetTo((const uint8*)buffer, -1),
				kCases[i].expected);
			// The message may point into the caller's buffer only when it was accepted and
			// aligned. A rejected or copied one must have a different buffer.
			EXPECT_EQ(message.Buffer() == buffer,
				kCases[i].expected == STATUS_OK && misalignment == 0);
			if (kCases[i].expected != STATUS_OK)
				EXPECT_TRUE(is_unset(message));
			else
				EXPECT_EQ(message.ContentSize(), kContentSize);
		}
	}
	test_clear_context();
	// Neither the copies made for odd addresses nor the rejected cases may leave memory behind.
	EXPECT_EQ(heap_available(), initialHeap);
}


// Runs in a child process, so that a crash or a hang is reported as a
// failure of this test rather than ending the whole binary.
TEST(KMessageValidation, MutatedBuffersAreReadSafely)
{
	ensure_heap();
	const int kIterations = 50000;
	const unsigned kHangLimitSeconds = 120;

	int fds[2];
	// Created before the fork, so that both processes share it.
	ASSERT_EQ(host_pipe(fds), 0);
	int pid = host_fork();
	ASSERT_TRUE(pid >= 0);
	if (pid == 0) {
		host_close(fds[0]);
		// Ends the child if a mutated size or count sends the parsing into an endless loop.
		host_alarm(kHangLimitSeconds);
		FuzzStatistics statistics = {};
		fuzz(kIterations, statistics);
		host_write_all(fds[1], &statistics, sizeof(statistics));
		// The child must exit here; returning would let it run the remaining tests a second time.
		host_exit(test_current_failed() ? 1 : 0);
	}
	// The parent has to close its write end before reading. Otherwise a child that dies without
	// writing would never cause an end of file, and the read would block for good.
	host_close(fds[1]);
	FuzzStatistics statistics = {};
	// Blocks until the child has written its result or ended. If it crashed, fewer bytes arrive
	// and the check of the count below fails.
	ssize_t bytes = host_read(fds[0], &statistics, sizeof(statistics));
	host_close(fds[0]);
	int exitCode = -1;
	ASSERT_TRUE(host_wait(pid, &exitCode) >= 0);

	EXPECT_EQ(exitCode, 0);
	ASSERT_EQ(bytes, sizeof(statistics));
	char summary[128];
	snprintf(summary, sizeof(summary),
		"  %d mutated buffers: %d accepted (%d extended), %d rejected\n",
		kIterations, statistics.accepted, statistics.extended,
		statistics.rejected);
	host_write_string(HOST_STDOUT, summary);
	// both outcomes must be common, or the mutations test too little
	EXPECT_GT(statistics.accepted, kIterations / 20);
	EXPECT_GT(statistics.rejected, kIterations / 20);
	// With 50000 iterations the bounds are more than 2500 accepted, 2500 rejected and 1250
	// extended.
	EXPECT_GT(statistics.extended, kIterations / 40);
}
