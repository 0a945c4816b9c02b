// Building and reading kernel messages: the exact bytes of representative
// messages, buffer growth, the failures of every operation, the dump and
// the self-check.

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <util/KMessage.h>

#include "kernel_message_bytes.h"
#include "test.h"

namespace {

// Type codes as the buffers hold them, kept apart from kInt32Type and its kin so that a changed
// constant shows up as a byte mismatch. The tests pair kLong with kInt32Type, kLongLong with
// kInt64Type, kShort with kInt16Type, and the other three with the type of the same name.
const uint32 kLong = 0x4c4f4e47;
const uint32 kLongLong = 0x4c4c4e47;
const uint32 kShort = 0x53485254;
const uint32 kBool = 0x424f4f4c;
const uint32 kString = 0x43535452;
const uint32 kRaw = 0x52415754;


// Sizes are compared first, and && stops there on a mismatch, so the byte comparison never reads
// past the shorter buffer. Callers may drop the result, since the EXPECT macros do the checking.
bool
content_is(const KMessage& message, Bytes& expected)
{
	return EXPECT_EQ(message.ContentSize(), expected.Size())
		&& EXPECT_MEMEQ(message.Buffer(), expected.Data(), expected.Size());
}


int32
int32_at(const void* data)
{
	int32 value;
	// Copied instead of read through a cast pointer, so the helper asks nothing of the alignment
	// of data.
	memcpy(&value, data, sizeof(value));
	return value;
}

}	// namespace


// A message without fields is just its header, seven 32-bit words or 28 bytes. It fits inside the
// object, which is why this test, unlike the ones that add fields, runs without ensure_heap().
TEST(KMessage, EmptyMessageLivesInTheObject)
{
	Bytes expected;
	expected.MessageHeader(28);

	KMessage message;
	content_is(message, expected);
	EXPECT_EQ(message.BufferCapacity(), 28);
	EXPECT_TRUE(message.IsEmpty());
	const uint8* buffer = (const uint8*)message.Buffer();
	EXPECT_TRUE(buffer >= (const uint8*)&message
		&& buffer + 28 <= (const uint8*)&message + sizeof(message));

	// Holds only as long as nothing that ran before has put a field into this global message.
	content_is(gBootVolume, expected);
	EXPECT_TRUE(gBootVolume.IsEmpty());

	KMessage withWhat(0x12345678);
	Bytes expectedWhat;
	expectedWhat.MessageHeader(28, 0x12345678);
	content_is(withWhat, expectedWhat);

	// The argument order is not the buffer order: target token, reply port, reply token and sender
	// are passed as 1, 2, 3, 4, while the header stores the sender first, so the words after
	// "what" read 4, 1, 2, 3.
	withWhat.SetDeliveryInfo(1, 2, 3, 4);
	EXPECT_EQ(withWhat.TargetToken(), 1);
	EXPECT_EQ(withWhat.ReplyPort(), 2);
	EXPECT_EQ(withWhat.ReplyToken(), 3);
	EXPECT_EQ(withWhat.Sender(), 4);
	Bytes delivered;
	delivered.U32(0x6b4d7347).U32(28).U32(0x12345678).U32(4).U32(1).U32(2)
		.U32(3);
	content_is(withWhat, delivered);

	withWhat.SetWhat(7);
	EXPECT_EQ(withWhat.What(), 7);
	// Setting the message up again also drops the delivery infos: all four go back to -1, as
	// MessageHeader() writes them.
	EXPECT_EQ(withWhat.SetTo(9, 0), STATUS_OK);
	Bytes reset;
	reset.MessageHeader(28, 9);
	content_is(withWhat, reset);
}


// The first field no longer fits into the 28 bytes in the object, so this is where the message
// moves to an allocated buffer.
TEST(KMessage, Int32FieldsAndTheFirstAllocation)
{
	ensure_heap();
	KMessage message;
	int32 value = 0x12345678;
	ASSERT_EQ(message.AddData("name", kInt32Type, &value, 4), STATUS_OK);

	Bytes expected;
	// A field starts with 18 bytes of fixed values, then the name with its NUL, then padding. The
	// header sizes expected in these tests all equal 20 + strlen(name), rounded up to a multiple
	// of 4: "name" gives 24. With 4 bytes of data the field takes 28, and the message 28 + 28 =
	// 56.
	expected.MessageHeader(56)
		// at 28: a 24-byte header, "name" and one byte of padding
		.FieldHeader(kLong, 4, 1, 28, 24).Text("name", 5).Zeros(1)
		.U32(0x12345678);
	content_is(message, expected);
	EXPECT_EQ(message.BufferCapacity(), 64);
	EXPECT_FALSE(message.IsEmpty());

	int32 next = -2;
	ASSERT_EQ(message.AddData("x", kInt32Type, &next, 4), STATUS_OK);
	// at 56: "x" still needs a 24-byte header
	expected.Patch32(4, 84);
	// 20 + 1 = 21 rounds up to 24 again, so the field ends at 56 + 24 + 4 = 84. That is past the
	// 64 bytes allocated so far and takes the capacity to the next multiple of 64, 128.
	expected.FieldHeader(kLong, 4, 1, 28, 24).Text("x", 2).Zeros(4)
		.U32(0xfffffffe);
	content_is(message, expected);
	EXPECT_EQ(message.BufferCapacity(), 128);

	const void* data;
	int32 size;
	ASSERT_EQ(message.FindData("name", kInt32Type, &data, &size), STATUS_OK);
	// The data follows the field's header: 28 + 24 = 52 here, and 56 + 24 = 80 for "x" below.
	EXPECT_EQ((const uint8*)data - (const uint8*)message.Buffer(), 52);
	EXPECT_EQ(size, 4);
	ASSERT_EQ(message.FindData("x", kAnyType, &data, &size), STATUS_OK);
	EXPECT_EQ((const uint8*)data - (const uint8*)message.Buffer(), 80);
}


// Fields start at multiples of 4, but the padding is written only when another field follows. The
// content size therefore ends right after the last data byte, and a field's own size never
// includes the padding behind it.
TEST(KMessage, StringFieldLeavesTheNextFieldPadded)
{
	ensure_heap();
	KMessage message;
	ASSERT_EQ(message.AddData("packages state", kStringType, "2024-05-01", 11),
		STATUS_OK);
	Bytes expected;
	// The header is 20 + 14 = 34, rounded up to 36. The 11 bytes of text, NUL included, make the
	// field 47 long and the message 28 + 47 = 75.
	expected.MessageHeader(75)
		.FieldHeader(kString, 11, 1, 47, 36).Text("packages state", 15)
		.Zeros(3).Text("2024-05-01", 11);
	content_is(message, expected);

	bool packaged = true;
	ASSERT_EQ(message.AddData("packaged", kBoolType, &packaged, 1), STATUS_OK);
	// the string ends at 75; the next field starts at 76
	expected.Patch32(4, 105);
	// One zero byte fills 75 up to 76. The new field adds a 28-byte header and one byte of data,
	// which gives 76 + 29 = 105, while the string field keeps its size of 47.
	expected.Zeros(1)
		.FieldHeader(kBool, 1, 1, 29, 28).Text("packaged", 9).Zeros(1)
		.U8(1);
	content_is(message, expected);
}


// Elements of a fixed size are packed without padding or sizes of their own. An element can be
// appended through the field object or by AddData() with the same name, and both end up in the
// same field.
TEST(KMessage, FixedSizeElementsFollowEachOther)
{
	ensure_heap();
	KMessage message;
	const int16 first[] = { 1, -2, 3 };
	ASSERT_EQ(message.AddArray("ids", kInt16Type, first, 2, 3), STATUS_OK);
	KMessageField field;
	ASSERT_EQ(message.FindField("ids", kInt16Type, &field), STATUS_OK);
	int16 fourth = 4;
	// No size is passed: a fixed-size field falls back on its own element size, 2. The
	// variable-size field in the failure cases has none to fall back on and refuses the same call.
	EXPECT_EQ(field.AddElement(&fourth), STATUS_OK);
	int16 fifth = 0x7fff;
	EXPECT_EQ(message.AddData("ids", kInt16Type, &fifth, 2), STATUS_OK);

	Bytes expected;
	// The data starts at 28 + 24 = 52, and five elements of 2 bytes end at 62. The field size is
	// 24 + 10 = 34.
	expected.MessageHeader(62)
		.FieldHeader(kShort, 2, 5, 34, 24).Text("ids", 4).Zeros(2)
		.U16(1).U16(0xfffe).U16(3).U16(4).U16(0x7fff);
	content_is(message, expected);

	// The field was looked up when it had three elements. It reports five because the count is
	// read from the message and not remembered from the lookup.
	EXPECT_EQ(field.CountElements(), 5);
	EXPECT_TRUE(field.HasFixedElementSize());
	EXPECT_EQ(field.ElementSize(), 2);
	const int16 values[] = { 1, -2, 3, 4, 0x7fff };
	for (int32 i = 0; i < 5; i++) {
		test_set_context("element %d", (int)i);
		int32 size = 0;
		const void* element = field.ElementAt(i, &size);
		EXPECT_EQ((const uint8*)element - (const uint8*)message.Buffer(),
			52 + 2 * i);
		EXPECT_EQ(size, 2);
		EXPECT_EQ(*(const int16*)element, values[i]);
	}
	test_clear_context();
	// 5 is the first index past the end. Both bad indexes give null, and a null size pointer is
	// accepted.
	EXPECT_TRUE(field.ElementAt(5, NULL) == NULL);
	EXPECT_TRUE(field.ElementAt(-1, NULL) == NULL);

	const void* data;
	int32 size;
	ASSERT_EQ(message.FindData("ids", kInt16Type, 3, &data, &size), STATUS_OK);
	EXPECT_EQ(*(const int16*)data, 4);
}


// With the last argument false, the header stores -1 as the element size, and each element carries
// a 32-bit size in front of its data. Each size starts at a multiple of 4, with zero padding after
// the previous element, but none after the last one.
TEST(KMessage, VariableSizeElementsCarryTheirSizes)
{
	ensure_heap();
	KMessage message;
	ASSERT_EQ(message.AddData("paths", kRawType, "ab", 2, false), STATUS_OK);
	KMessageField field;
	ASSERT_EQ(message.FindField("paths", &field), STATUS_OK);
	EXPECT_FALSE(field.HasFixedElementSize());
	// The message has 62 bytes here and a capacity of 64, so this element makes the buffer grow to
	// 128. The field was looked up before that and has to keep working afterwards.
	EXPECT_EQ(field.AddElement("cdefg", 5), STATUS_OK);
	EXPECT_EQ(field.AddElement("", 0), STATUS_OK);
	// Two elements of one byte each: the count comes before the element size, and every element
	// gets a size word of its own.
	EXPECT_EQ(field.AddElements("xy", 2, 1), STATUS_OK);

	Bytes expected;
	// The elements start at 56, 64, 76, 80 and 88. For example, the one at 64 takes 4 + 5 bytes up
	// to 73 and is padded to 76. The last ends at 88 + 4 + 1 = 93, so the field size is 93 - 28 =
	// 65.
	expected.MessageHeader(93)
		.FieldHeader(kRaw, -1, 5, 65, 28).Text("paths", 6).Zeros(4)
		.U32(2).Text("ab", 2).Zeros(2)		// at 56
		.U32(5).Text("cdefg", 5).Zeros(3)	// at 64
		.U32(0)								// at 76
		.U32(1).Text("x", 1).Zeros(3)		// at 80
		.U32(1).Text("y", 1);				// at 88
	content_is(message, expected);
	EXPECT_EQ(message.BufferCapacity(), 128);

	// Offsets of the data, 4 past each size word. The empty element still gets an address, 80,
	// which is where the next element's size begins; only its size of 0 tells it apart.
	struct { int32 offset; int32 size; } const kElements[] = {
		{ 60, 2 }, { 68, 5 }, { 80, 0 }, { 84, 1 }, { 92, 1 } };
	for (int32 i = 0; i < 5; i++) {
		test_set_context("element %d", (int)i);
		int32 size = -1;
		const void* element = field.ElementAt(i, &size);
		EXPECT_EQ((const uint8*)element - (const uint8*)message.Buffer(),
			kElements[i].offset);
		EXPECT_EQ(size, kElements[i].size);
	}
	test_clear_context();
}


// One message with fixed-size fields of four types, built with SetData(), which creates a field
// that does not exist yet. It covers padding between fields, overwriting in place and reading from
// a byte copy.
TEST(KMessage, BootVolumeMessageLayout)
{
	ensure_heap();
	KMessage message;
	int64 partitionOffset = 0x123456789a00LL;
	bool packaged = true;
	int32 bootMethod = 0;
	uint8 diskIdentifier[79];
	for (int i = 0; i < 79; i++)
		diskIdentifier[i] = i * 3 + 1;

	EXPECT_EQ(message.SetData("partition offset", kInt64Type, &partitionOffset,
		8), STATUS_OK);
	EXPECT_EQ(message.SetData("packaged", kBoolType, &packaged, 1), STATUS_OK);
	EXPECT_EQ(message.SetData("boot method", kInt32Type, &bootMethod, 4),
		STATUS_OK);
	EXPECT_EQ(message.SetData("disk identifier", kRawType, diskIdentifier, 79),
		STATUS_OK);

	Bytes expected;
	// The fields end at 72, 101, 140 and 255. Only the second end is no multiple of 4, hence the 3
	// bytes before 104. The last field is 36 + 79 = 115 bytes long, and 140 + 115 = 255.
	expected.MessageHeader(255)
		// at 28
		.FieldHeader(kLongLong, 8, 1, 44, 36).Text("partition offset", 17)
		.Zeros(1).U64(0x123456789a00LL)
		// at 72
		.FieldHeader(kBool, 1, 1, 29, 28).Text("packaged", 9).Zeros(1).U8(1)
		// at 104, after 3 bytes of padding
		.Zeros(3)
		.FieldHeader(kLong, 4, 1, 36, 32).Text("boot method", 12).Zeros(2)
		.U32(0)
		// at 140
		.FieldHeader(kRaw, 79, 1, 115, 36).Text("disk identifier", 16)
		.Zeros(2).Raw(diskIdentifier, 79);
	content_is(message, expected);
	EXPECT_EQ(message.BufferCapacity(), 256);

	// setting a value again overwrites it in place
	packaged = false;
	EXPECT_EQ(message.SetData("packaged", kBoolType, &packaged, 1), STATUS_OK);
	// The flag's byte lies at 72 + 28 = 100. Nothing else may change, neither the size nor the
	// element count.
	expected.Data()[100] = 0;
	content_is(message, expected);

	// the kernel's side: a byte copy reads back
	KMessage copy;
	ASSERT_EQ(copy.SetTo(expected.Data(), expected.Size()), STATUS_OK);
	const void* data;
	int32 size;
	ASSERT_EQ(copy.FindData("partition offset", kInt64Type, &data, &size),
		STATUS_OK);
	EXPECT_EQ(*(const int64*)data, 0x123456789a00LL);
	ASSERT_EQ(copy.FindData("disk identifier", kRawType, &data, &size),
		STATUS_OK);
	EXPECT_EQ(size, 79);
	EXPECT_MEMEQ(data, diskIdentifier, 79);
}


// The capacity is the content size rounded up to a multiple of 64: 56 bytes need 64, 84 bytes need
// 128. Everything added earlier has to survive each growth, which the second half of the test
// checks.
TEST(KMessage, OwnedBufferGrowsInStepsOf64)
{
	ensure_heap();
	KMessage message;
	for (int32 i = 0; i < 40; i++) {
		char name[4];
		// "f00" to "f39" fill the four bytes exactly, NUL included.
		snprintf(name, sizeof(name), "f%02d", (int)i);
		int32 value = i * 1000;
		ASSERT_EQ(message.AddData(name, kInt32Type, &value, 4), STATUS_OK);
		// each field: a 24-byte header and 4 bytes of data
		int32 size = 28 + 28 * (i + 1);
		test_set_context("field %d", (int)i);
		EXPECT_EQ(message.ContentSize(), size);
		EXPECT_EQ(message.BufferCapacity(), (size + 63) / 64 * 64);
	}
	test_clear_context();

	// past the heap's small blocks
	static uint8 large[20000];
	// 251 shares no factor with 64, so data displaced by a growth step does not match the pattern.
	for (size_t i = 0; i < sizeof(large); i++)
		large[i] = i % 251;
	ASSERT_EQ(message.AddData("large", kRawType, large, sizeof(large)),
		STATUS_OK);
	// The header for "large" is 20 + 5 = 25, rounded up to 28. The total is 28 + 1120 + 28 + 20000
	// = 21176, and the capacity 331 * 64 = 21184.
	int32 size = 28 + 28 * 40 + 28 + 20000;
	EXPECT_EQ(message.ContentSize(), size);
	EXPECT_EQ(message.BufferCapacity(), (size + 63) / 64 * 64);

	for (int32 i = 0; i < 40; i++) {
		char name[4];
		snprintf(name, sizeof(name), "f%02d", (int)i);
		const void* data;
		int32 dataSize;
		test_set_context("field %s", name);
		ASSERT_EQ(message.FindData(name, kInt32Type, &data, &dataSize),
			STATUS_OK);
		EXPECT_EQ(int32_at(data), i * 1000);
	}
	test_clear_context();
	const void* data;
	int32 dataSize;
	ASSERT_EQ(message.FindData("large", kRawType, &data, &dataSize), STATUS_OK);
	EXPECT_EQ(dataSize, 20000);
	EXPECT_MEMEQ(data, large, sizeof(large));
}


// With flags of 0 the storage stays the caller's: the message works directly in it and reports
// STATUS_VALUE_TOO_LARGE when it is full, instead of moving to a larger buffer.
TEST(KMessage, CallersBufferIsUsedInPlaceAndDoesNotGrow)
{
	ensure_heap();
	// The alignment matters twice: the message accepts the storage, and storage + 1 at the end of
	// the test is certain to be misaligned.
	alignas(4) uint8 storage[64];
	// Filled with a non-zero pattern, so that the header bytes expected below can only come from
	// SetTo().
	memset(storage, 0xcc, sizeof(storage));
	KMessage message;
	ASSERT_EQ(message.SetTo(storage, sizeof(storage), 0x41424344, 0),
		STATUS_OK);
	EXPECT_TRUE(message.Buffer() == storage);
	EXPECT_EQ(message.BufferCapacity(), 64);
	Bytes expected;
	expected.MessageHeader(28, 0x41424344);
	EXPECT_MEMEQ(storage, expected.Data(), 28);

	int32 value = 5;
	// The first call creates the field and reaches 56 bytes; the next two append an element each,
	// for 60 and then exactly 64.
	ASSERT_EQ(message.AddData("name", kInt32Type, &value, 4), STATUS_OK);
	EXPECT_EQ(message.AddData("name", kInt32Type, &value, 4), STATUS_OK);
	EXPECT_EQ(message.AddData("name", kInt32Type, &value, 4), STATUS_OK);
	EXPECT_EQ(message.ContentSize(), 64);
	uint8 full[64];
	memcpy(full, storage, sizeof(full));

	// A fourth element would need 68 bytes. Neither this call nor the AddField() after it, which
	// needs another header, may leave a partial change behind, so the storage is compared with the
	// copy taken before.
	EXPECT_EQ(message.AddData("name", kInt32Type, &value, 4),
		STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(message.AddField("other", kInt32Type, 4, NULL),
		STATUS_VALUE_TOO_LARGE);
	EXPECT_EQ(message.ContentSize(), 64);
	EXPECT_MEMEQ(storage, full, sizeof(full));
	EXPECT_TRUE(message.Buffer() == storage);

	// a buffer handed over grows
	void* owned = malloc(32);
	ASSERT_TRUE(owned != NULL);
	// 32 bytes hold the empty message but not the 56 needed with the field. With
	// KMESSAGE_OWNS_BUFFER the message may replace the buffer, and the test does not free it
	// itself.
	ASSERT_EQ(message.SetTo(owned, 32, 0, KMESSAGE_OWNS_BUFFER), STATUS_OK);
	EXPECT_EQ(message.AddData("name", kInt32Type, &value, 4), STATUS_OK);
	EXPECT_EQ(message.BufferCapacity(), 64);
	EXPECT_EQ(message.ContentSize(), 56);

	// fields are read in place, so the buffer must be aligned
	EXPECT_EQ(message.SetTo(storage + 1, 60, 0, 0), STATUS_INVALID_ARGUMENT);
}


namespace {

// Each operation runs on a fresh message with the fields "first" (int32,
// one element), "vary" (raw, variable size, one element) and "last" (int32,
// one element); with variableLast, "last" is variable and "vary" fixed.
struct FailureCase {
	const char* name;
	bool variableLast;
	// A plain function pointer, so the lambdas cannot capture anything. The values they share are
	// globals for that reason.
	status_code (*operation)(KMessage& message);
	status_code expected;
};

int32 sValue = 1;
// Room for 32745 characters and the NUL. The header for such a name would be 20 + 32745, rounded
// up to 32768, one more than the 16-bit header size can hold. One character less gives 32764,
// which fits.
char sLongName[32746];

// Stays empty; it only serves as a message that a field can wrongly belong to.
KMessage sOtherMessage;

// The status for a type mismatch depends on the operation: AddField() reports the name as in use,
// AddData() a bad argument type, SetData() an invalid argument, and the Find calls a name that was
// not found. Each case is built so that a single thing is wrong with the call.
const FailureCase kFailureCases[] = {
	{ "AddField without a name", false, [](KMessage& m) {
		return m.AddField(NULL, kInt32Type, 4, NULL); },
		STATUS_INVALID_ARGUMENT },
	{ "AddField of the any type", false, [](KMessage& m) {
		return m.AddField("new", kAnyType, 4, NULL); },
		STATUS_INVALID_ARGUMENT },
	{ "AddField with an empty name", false, [](KMessage& m) {
		return m.AddField("", kInt32Type, 4, NULL); },
		STATUS_INVALID_ARGUMENT },
	{ "AddField with a name too long for a header", false, [](KMessage& m) {
		return m.AddField(sLongName, kInt32Type, 4, NULL); },
		STATUS_INVALID_ARGUMENT },
	{ "AddField with a name in use under another type", false,
		[](KMessage& m) { return m.AddField("first", kRawType, 4, NULL); },
		STATUS_NAME_IN_USE },

	{ "FindField without a name", false, [](KMessage& m) {
		KMessageField field;
		return m.FindField(NULL, &field); }, STATUS_INVALID_ARGUMENT },
	{ "FindField of a missing name", false, [](KMessage& m) {
		KMessageField field;
		return m.FindField("missing", &field); }, STATUS_NAME_NOT_FOUND },
	{ "FindField of another type", false, [](KMessage& m) {
		KMessageField field;
		return m.FindField("first", kInt16Type, &field); },
		STATUS_NAME_NOT_FOUND },

	{ "GetNextField without a field", false, [](KMessage& m) {
		return m.GetNextField(NULL); }, STATUS_INVALID_ARGUMENT },
	{ "GetNextField with another message's field", false, [](KMessage& m) {
		KMessageField field;
		// 28 is also where the first field of the tested message starts, so the offset is fine and
		// only the message differs.
		field.SetTo(&sOtherMessage, 28);
		return m.GetNextField(&field); }, STATUS_INVALID_ARGUMENT },
	{ "GetNextField with a field outside the buffer", false,
		[](KMessage& m) {
		KMessageField field;
		// The content size is the first offset that lies outside the message.
		field.SetTo(&m, m.ContentSize());
		return m.GetNextField(&field); }, STATUS_INVALID_ARGUMENT },
	{ "GetNextField after the last field", false, [](KMessage& m) {
		KMessageField field;
		m.FindField("last", &field);
		return m.GetNextField(&field); }, STATUS_NAME_NOT_FOUND },

	{ "AddData without a name", false, [](KMessage& m) {
		return m.AddData(NULL, kInt32Type, &sValue, 4); },
		STATUS_INVALID_ARGUMENT },
	{ "AddData without data", false, [](KMessage& m) {
		return m.AddData("last", kInt32Type, NULL, 4); },
		STATUS_INVALID_ARGUMENT },
	{ "AddData of the any type", false, [](KMessage& m) {
		return m.AddData("last", kAnyType, &sValue, 4); },
		STATUS_INVALID_ARGUMENT },
	{ "AddData with a negative size", false, [](KMessage& m) {
		return m.AddData("last", kInt32Type, &sValue, -1); },
		STATUS_INVALID_ARGUMENT },
	{ "AddData to a field of another type", false, [](KMessage& m) {
		return m.AddData("last", kInt64Type, &sValue, 4); },
		STATUS_BAD_ARGUMENT_TYPE },
	{ "AddData of another size to a fixed-size field", false,
		[](KMessage& m) { return m.AddData("last", kInt32Type, &sValue, 2); },
		STATUS_INVALID_ARGUMENT },
	{ "AddData to a field that is not the last", false, [](KMessage& m) {
		// Type and size match "first", so only its position is at fault. New elements go to the
		// end of the buffer, and there they can belong to the last field only.
		return m.AddData("first", kInt32Type, &sValue, 4); },
		STATUS_INVALID_ARGUMENT },
	{ "AddArray with a negative count", false, [](KMessage& m) {
		return m.AddArray("last", kInt32Type, &sValue, 4, -1); },
		STATUS_INVALID_ARGUMENT },
	{ "AddArray with a negative element size", false, [](KMessage& m) {
		return m.AddArray("last", kInt32Type, &sValue, -4, 1); },
		STATUS_INVALID_ARGUMENT },

	{ "AddElement to a field that is not the last", false, [](KMessage& m) {
		KMessageField field;
		m.FindField("vary", &field);
		// "vary" takes elements of any size, so the 3 bytes are no problem; the field is refused
		// because "last" follows it.
		return field.AddElement("abc", 3); }, STATUS_INVALID_ARGUMENT },
	{ "AddElement to an unset field", false, [](KMessage& m) {
		KMessageField field;
		return field.AddElement(&sValue, 4); }, STATUS_INVALID_ARGUMENT },
	{ "AddElement without data", false, [](KMessage& m) {
		KMessageField field;
		m.FindField("last", &field);
		return field.AddElement(NULL, 4); }, STATUS_INVALID_ARGUMENT },
	{ "AddElements with a negative count", false, [](KMessage& m) {
		KMessageField field;
		m.FindField("last", &field);
		return field.AddElements(&sValue, -1); }, STATUS_INVALID_ARGUMENT },
	{ "AddElement of another size to a fixed-size field", false,
		[](KMessage& m) {
		KMessageField field;
		m.FindField("last", &field);
		return field.AddElement(&sValue, 8); }, STATUS_INVALID_ARGUMENT },
	{ "AddElement without a size to a variable-size field", true,
		[](KMessage& m) {
		KMessageField field;
		m.FindField("last", &field);
		return field.AddElement("abc"); }, STATUS_INVALID_ARGUMENT },

	{ "SetData of another type", false, [](KMessage& m) {
		return m.SetData("last", kRawType, &sValue, 4); },
		STATUS_INVALID_ARGUMENT },
	{ "SetData of a variable-size field", false, [](KMessage& m) {
		// The data equals what the field holds already, but SetData() does not accept a field with
		// variable-size elements.
		return m.SetData("vary", kRawType, "ab", 2); },
		STATUS_INVALID_ARGUMENT },
	{ "SetData of another element size", false, [](KMessage& m) {
		return m.SetData("first", kInt32Type, &sValue, 2); },
		STATUS_INVALID_ARGUMENT },
	{ "SetData without data", false, [](KMessage& m) {
		return m.SetData("first", kInt32Type, NULL, 4); },
		STATUS_INVALID_ARGUMENT },

	{ "FindData without a name", false, [](KMessage& m) {
		const void* data;
		int32 size;
		return m.FindData(NULL, kInt32Type, &data, &size); },
		STATUS_INVALID_ARGUMENT },
	{ "FindData without a data pointer", false, [](KMessage& m) {
		int32 size;
		return m.FindData("first", kInt32Type, NULL, &size); },
		STATUS_INVALID_ARGUMENT },
	{ "FindData without a size pointer", false, [](KMessage& m) {
		const void* data;
		return m.FindData("first", kInt32Type, &data, NULL); },
		STATUS_INVALID_ARGUMENT },
	{ "FindData of a missing field", false, [](KMessage& m) {
		const void* data;
		int32 size;
		return m.FindData("missing", kInt32Type, &data, &size); },
		STATUS_NAME_NOT_FOUND },
	{ "FindData of another type", false, [](KMessage& m) {
		const void* data;
		int32 size;
		return m.FindData("first", kBoolType, &data, &size); },
		STATUS_NAME_NOT_FOUND },
	{ "FindData below the first element", false, [](KMessage& m) {
		const void* data;
		int32 size;
		return m.FindData("first", kInt32Type, -1, &data, &size); },
		STATUS_INDEX_OUT_OF_RANGE },
	{ "FindData past the last element", false, [](KMessage& m) {
		const void* data;
		int32 size;
		// "vary" has one element, so 1 is the first index out of range.
		return m.FindData("vary", kRawType, 1, &data, &size); },
		STATUS_INDEX_OUT_OF_RANGE },
};


// The last argument of AddData() says whether the element size is fixed, so passing variableLast
// for "vary" and its opposite for "last" makes exactly one of them variable. Either way the
// message is 120 bytes long.
bool
make_failure_fixture(KMessage& message, bool variableLast)
{
	return message.AddData("first", kInt32Type, &sValue, 4) == STATUS_OK
		&& message.AddData("vary", kRawType, "ab", 2, variableLast)
			== STATUS_OK
		&& message.AddData("last", kInt32Type, &sValue, 4, !variableLast)
			== STATUS_OK;
}

}	// namespace


TEST(KMessage, FailuresLeaveTheMessageUnchanged)
{
	ensure_heap();
	// Has to run before the loop, as one case uses the name. The array's final byte stays zero and
	// ends the string.
	memset(sLongName, 'n', sizeof(sLongName) - 1);
	// the longest name that fits a header still works
	{
		KMessage message;
		// Shortens the name to 32744 characters for this block only. The 'n' is put back below, or
		// the failure case would get a name that fits.
		sLongName[32744] = '\0';
		EXPECT_EQ(message.AddField(sLongName, kInt32Type, 4, NULL), STATUS_OK);
		// A field without elements consists of its header alone.
		EXPECT_EQ(message.ContentSize(), 28 + 32764);
		sLongName[32744] = 'n';
	}

	for (size_t i = 0; i < TEST_CASE_COUNT(kFailureCases); i++) {
		const FailureCase& failure = kFailureCases[i];
		test_set_context("%s", failure.name);
		KMessage message;
		ASSERT_TRUE(make_failure_fixture(message, failure.variableLast));
		uint8 before[256];
		int32 size = message.ContentSize();
		// The whole content is saved, so a failing call that touches even a count or size in a
		// header is noticed. The 120 bytes of the fixture fit the array.
		memcpy(before, message.Buffer(), size);

		EXPECT_EQ(failure.operation(message), failure.expected);
		EXPECT_EQ(message.ContentSize(), size);
		EXPECT_MEMEQ(message.Buffer(), before, size);
	}
	test_clear_context();
}


// SetData() deals with three situations: it creates a missing field, fills a field that has no
// elements, and overwrites a single element. It never appends a second one.
TEST(KMessage, SetDataCreatesFillsAndOverwrites)
{
	ensure_heap();
	KMessage message;
	int32 value = 1;
	ASSERT_EQ(message.SetData("count", kInt32Type, &value, 4), STATUS_OK);
	value = 2;
	ASSERT_EQ(message.SetData("count", kInt32Type, &value, 4), STATUS_OK);
	KMessageField field;
	ASSERT_EQ(message.FindField("count", &field), STATUS_OK);
	EXPECT_EQ(field.CountElements(), 1);
	EXPECT_EQ(int32_at(field.ElementAt(0)), 2);
	// Still one element: a 28-byte header for "count" and 4 bytes of data.
	EXPECT_EQ(message.ContentSize(), 28 + 32);

	// a field without elements gets its first one
	ASSERT_EQ(message.AddField("empty", kInt16Type, 2, &field), STATUS_OK);
	EXPECT_EQ(field.CountElements(), 0);
	int16 small = -9;
	ASSERT_EQ(message.SetData("empty", kInt16Type, &small, 2), STATUS_OK);
	EXPECT_EQ(field.CountElements(), 1);
	EXPECT_EQ(*(const int16*)field.ElementAt(0), -9);

	// a read-only message refuses every change
	KMessage reader;
	// Set up from a buffer and a size alone, the message is read-only.
	ASSERT_EQ(reader.SetTo(message.Buffer(), message.ContentSize()), STATUS_OK);
	EXPECT_EQ(reader.SetData("count", kInt32Type, &value, 4),
		STATUS_NOT_ALLOWED);
	EXPECT_EQ(reader.SetData("new", kInt32Type, &value, 4),
		STATUS_NOT_ALLOWED);
	// "empty" is the last field and the size matches, so a writable message would accept this
	// call.
	EXPECT_EQ(reader.AddData("empty", kInt16Type, &small, 2),
		STATUS_NOT_ALLOWED);
	EXPECT_EQ(reader.AddField("new", kInt32Type, 4, NULL), STATUS_NOT_ALLOWED);
	// The results of these two setters are not looked at; that they had no effect is seen from the
	// values read back, 0 and -1.
	reader.SetWhat(77);
	reader.SetDeliveryInfo(1, 2, 3, 4);
	EXPECT_EQ(reader.What(), 0);
	EXPECT_EQ(reader.Sender(), -1);
	EXPECT_EQ(reader.ContentSize(), message.ContentSize());
}


// GetNextField() starts with the first field when given an unset one, and then moves the same
// object on from field to field until it reports STATUS_NAME_NOT_FOUND.
TEST(KMessage, FieldsAreFoundInBufferOrder)
{
	ensure_heap();
	KMessage message;
	int32 value = 3;
	bool flag = true;
	ASSERT_EQ(message.AddData("a", kInt32Type, &value, 4), STATUS_OK);
	ASSERT_EQ(message.AddData("b", kBoolType, &flag, 1), STATUS_OK);
	ASSERT_EQ(message.AddData("c", kStringType, "text", 5, false), STATUS_OK);

	const char* const kNames[] = { "a", "b", "c" };
	const type_code kTypes[] = { kInt32Type, kBoolType, kStringType };
	KMessageField field;
	for (int i = 0; i < 3; i++) {
		test_set_context("field %d", i);
		ASSERT_EQ(message.GetNextField(&field), STATUS_OK);
		EXPECT_TRUE(field.Message() == &message);
		EXPECT_STREQ(field.Name(), kNames[i]);
		EXPECT_EQ(field.TypeCode(), kTypes[i]);
		KMessageField found;
		ASSERT_EQ(message.FindField(kNames[i], kTypes[i], &found), STATUS_OK);
		// The same element address shows that the lookup by name and the iteration arrived at the
		// same field in the buffer.
		EXPECT_TRUE(found.ElementAt(0) == field.ElementAt(0));
	}
	test_clear_context();
	EXPECT_EQ(message.GetNextField(&field), STATUS_NAME_NOT_FOUND);
	// The field pointer may be null when only the existence of the field is of interest.
	EXPECT_EQ(message.FindField("c", kAnyType, NULL), STATUS_OK);

	// An unset field can be queried: it answers with null, 0 or -1 and does not need a message for
	// that.
	KMessageField unset;
	EXPECT_TRUE(unset.Name() == NULL);
	EXPECT_EQ(unset.TypeCode(), 0);
	EXPECT_FALSE(unset.HasFixedElementSize());
	EXPECT_EQ(unset.ElementSize(), -1);
	EXPECT_EQ(unset.CountElements(), 0);
	EXPECT_TRUE(unset.ElementAt(0) == NULL);
	field.Unset();
	EXPECT_TRUE(field.Message() == NULL);

	KMessage empty;
	EXPECT_EQ(empty.GetNextField(&unset), STATUS_NAME_NOT_FOUND);
}


namespace {

char sDumped[2048];
size_t sDumpedLength;


// Output function for Dump(), which may call it many times. Each piece is written at the end of
// the previous one, over its NUL, so that sDumped always reads as one string.
void
collect(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	sDumpedLength += vsnprintf(sDumped + sDumpedLength,
		sizeof(sDumped) - sDumpedLength, format, args);
	va_end(args);
}

}	// namespace


// A single element is shown on the field's line, several are listed below it with their index, and
// a field without elements ends after its type. Names are padded to a common column; the one with
// twenty characters is too long for it and is followed by a single space.
TEST(KMessage, DumpShowsEveryFieldByType)
{
	ensure_heap();
	KMessage message;
	int32 count = -5;
	bool flag = true;
	const int16 shorts[] = { 1, -2 };
	int8 byte = -128;
	int64 big = 0x100000000LL;
	ASSERT_EQ(message.AddData("count", kInt32Type, &count, 4), STATUS_OK);
	ASSERT_EQ(message.AddData("packaged", kBoolType, &flag, 1), STATUS_OK);
	ASSERT_EQ(message.AddArray("shorts", kInt16Type, shorts, 2, 2), STATUS_OK);
	ASSERT_EQ(message.AddData("a name of twenty chr", kInt8Type, &byte, 1),
		STATUS_OK);
	ASSERT_EQ(message.AddData("big", kInt64Type, &big, 8), STATUS_OK);
	ASSERT_EQ(message.AddData("state", kStringType, "old", 4), STATUS_OK);
	ASSERT_EQ(message.AddData("raw", kRawType, "xyz", 3), STATUS_OK);
	// sizes that do not suit the type are shown as data
	ASSERT_EQ(message.AddData("odd", kInt32Type, "ab", 2), STATUS_OK);
	// The size of 3 leaves out the NUL, so the element cannot be printed as a string.
	ASSERT_EQ(message.AddData("unterminated", kStringType, "abc", 3),
		STATUS_OK);
	ASSERT_EQ(message.AddField("none", kBoolType, 1, NULL), STATUS_OK);

	const void* raw;
	const void* odd;
	const void* unterminated;
	int32 size;
	// Looked up only after the last field was added, because a growing buffer may move and the
	// dump prints these addresses.
	message.FindData("raw", kRawType, &raw, &size);
	message.FindData("odd", kInt32Type, &odd, &size);
	message.FindData("unterminated", kStringType, &unterminated, &size);

	char expected[2048];
	// Integers are widened to 64 bits with their sign before they are printed in hex, so -5 shows
	// as 0xfffffffffffffffb even though the field holds 32 bits.
	snprintf(expected, sizeof(expected),
		"KMessage: buffer: %p (size/capacity: %ld/%ld), flags: 0x1\n"
		"  field: \"count\"             (LONG): -5 (0xfffffffffffffffb)\n"
		"  field: \"packaged\"          (BOOL): true\n"
		"  field: \"shorts\"            (SHRT): \n"
		"    [ 0] 1 (0x1)\n"
		"    [ 1] -2 (0xfffffffffffffffe)\n"
		"  field: \"a name of twenty chr\" (BYTE): -128 (0xffffffffffffff80)\n"
		"  field: \"big\"               (LLNG): 4294967296 (0x100000000)\n"
		"  field: \"state\"             (CSTR): \"old\"\n"
		"  field: \"raw\"               (RAWT): data at %p, 3 bytes\n"
		"  field: \"odd\"               (LONG): data at %p, 2 bytes\n"
		"  field: \"unterminated\"      (CSTR): data at %p, 3 bytes\n"
		"  field: \"none\"              (BOOL): \n",
		message.Buffer(), (long)message.ContentSize(),
		(long)message.BufferCapacity(), raw, odd, unterminated);

	// The collected text is global and collect() only appends, so it has to be emptied first.
	sDumpedLength = 0;
	sDumped[0] = '\0';
	message.Dump(collect);
	EXPECT_STREQ(sDumped, expected);
}


// The fields are damaged directly in the buffer, and the next AddData() or AddField() has to stop
// with a panic instead of working on bad sizes.
TEST(KMessage, SelfCheckStopsAMangledMessage)
{
	ensure_heap();
	KMessage message;
	int32 value = 1;
	ASSERT_EQ(message.AddData("first", kInt32Type, &value, 4), STATUS_OK);
	ASSERT_EQ(message.AddData("last", kInt32Type, &value, 4), STATUS_OK);
	// Taken after both fields are in: the message has 88 bytes and a capacity of 128, and the
	// additions below need 92 and 112 at most, so the buffer need not grow. Inside a field header
	// the element size is at 4, the count at 8 and the field size at 12. All values stay below
	// 256, so writing the lowest byte is enough. In the second case 28 + 56 = 84 reaches from 28
	// to 112, exactly where "x" ends.
	uint8* buffer = (uint8*)message.Buffer();

	// "first" (at 28, a 28-byte header) claims more elements than it has
	EXPECT_PANIC(
		{
			buffer[28 + 8] = 2;
			message.AddData("last", kInt32Type, &value, 4);
		},
		"internal data mangled");

	// "first" grows over "last" (at 60) and the field "x" that is added at
	// 88: the buffer stays valid, but its last field is another
	EXPECT_PANIC(
		{
			buffer[28 + 4] = 56;
			buffer[28 + 12] = 84;
			message.AddField("x", kInt32Type, 4, NULL);
		},
		"fLastFieldOffset changed during KMessage::_CheckBuffer()");
}
