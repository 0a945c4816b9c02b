// The kernel message buffer: building, validating, reading and dumping
// flat messages. A received buffer is validated once, completely; every
// later read relies on that.

#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>
#include <util/KMessage.h>

// Builds and reads messages that lie in one flat buffer: a header, then fields that are chained by
// sizes and offsets instead of pointers, so main() can hand gBootVolume to the kernel with a plain
// memcpy. KMessage holds the buffer, its own or a borrowed one; KMessageField is only a message
// pointer and a header offset, and passes additions back to the message. Additions reserve space
// first, which may move the buffer, then fill it and have the whole message checked again. Only
// the last field can take elements, so a field must be filled before the next is added.
KMessage gBootVolume;

namespace BPrivate {

typedef KMessage::Header Header;
typedef KMessage::FieldHeader FieldHeader;

// Offsets into the content start at kHeaderSize while the header is copied by sizeof, so the two
// must agree.
static_assert(sizeof(Header) == KMessage::kHeaderSize,
	"the message header is 28 bytes");
static_assert(offsetof(FieldHeader, headerSize) == 16
		&& offsetof(FieldHeader, name) == 18
		&& sizeof(FieldHeader) == KMessage::kFieldHeaderSize,
	"the field header layout is fixed");

// Capacities are rounded up to this, so that small additions can share one allocation: a need of
// 70 bytes gives 128.
static const int32 kBufferGranularity = 64;
static const int32 kNameOffset = offsetof(FieldHeader, name);
// headerSize is a signed 16-bit value
static const int32 kMaxFieldHeaderSize = 0x7ffc;
// The longest name whose rounded header still fits headerSize: 0x7ffc is 32764, the largest
// multiple of 4 that a signed 16-bit value holds.
static const size_t kMaxNameLength
	= kMaxFieldHeaderSize - KMessage::kFieldHeaderSize;
static const int32 kSizeWordSize = sizeof(int32);


// The word is read in place, so offset must be a multiple of 4, and its four bytes must already be
// known to lie within the content.
static inline int32
size_word_at(const uint8* buffer, int64 offset)
{
	return *(const int32*)(buffer + offset);
}


// The next variable-size element starts at the 4-byte boundary after the
// data of this one.
static inline int64
next_element_offset(int64 dataOffset, int32 size)
{
	// Data at offset 32 with 5 bytes ends at 37, so the next size word is at 40. The sum is
	// 64-bit, so a large size cannot wrap it.
	return ROUNDUP(dataOffset + size, 4);
}


// kFieldHeaderSize already reaches past the start of the name, so adding the name's length to it
// leaves room for the terminating zero.
static inline int32
field_header_size(size_t nameLength)
{
	return ROUNDUP(nameLength + KMessage::kFieldHeaderSize, 4);
}


// Every size word and every element lie before the content's end, and the
// field ends with the last one.
static bool
variable_size_elements_valid(const uint8* buffer, int32 contentSize,
	int32 fieldOffset, const FieldHeader* field)
{
	int64 offset = (int64)fieldOffset + field->headerSize;
	int64 end = offset;
	for (int32 i = 0; i < field->elementCount; i++) {
		// The size word is checked before it is read, and the data before offset moves on, so a
		// bad size cannot carry the walk past the content.
		if (offset + kSizeWordSize > contentSize)
			return false;
		int32 size = size_word_at(buffer, offset);
		int64 data = offset + kSizeWordSize;
		if (size < 0 || data + size > contentSize)
			return false;
		end = data + size;
		offset = next_element_offset(data, size);
	}
	// Padding after the last element does not count. After a header that ends at 52, elements of 5
	// and 3 bytes have their size words at 52 and 64, and the field must end at 71. Without
	// elements it must end right after its header.
	return end == (int64)fieldOffset + field->fieldSize;
}


static bool
field_valid(const uint8* buffer, int32 contentSize, int32 offset)
{
	int32 bytesLeft = contentSize - offset;
	// The fixed part of the header has to be there before any member of it is read.
	if (bytesLeft < KMessage::kFieldHeaderSize)
		return false;

	const FieldHeader* field = (const FieldHeader*)(buffer + offset);
	// kAnyType is the wildcard of FindField, so no field may carry it. A fieldSize no smaller than
	// the header makes the walk in validate_message advance, and a headerSize divisible by 4 keeps
	// the size words aligned.
	if (field->type == kAnyType || field->elementCount < 0
		|| field->fieldSize < KMessage::kFieldHeaderSize
		|| field->fieldSize > bytesLeft
		|| field->headerSize < KMessage::kFieldHeaderSize
		|| field->headerSize > field->fieldSize
		|| field->headerSize % 4 != 0) {
		return false;
	}

	// Name() hands the name out as a C string, so its zero must lie inside the header; a length
	// equal to nameRoom means that none was found.
	size_t nameRoom = field->headerSize - kNameOffset;
	size_t nameLength = strnlen(field->name, nameRoom);
	if (nameLength == 0 || nameLength == nameRoom)
		return false;

	// The field must end with its last element, as new elements are put
	// there; this also keeps the fixed-size elements, which are read without
	// further checks, within the field.
	if (field->HasFixedElementSize()) {
		// Multiplied in 64 bits, as 70000 elements of 70000 bytes would wrap a 32-bit product,
		// which might then match a small fieldSize.
		return field->headerSize
				+ (int64)field->elementCount * field->elementSize
			== field->fieldSize;
	}
	return variable_size_elements_valid(buffer, contentSize, offset, field);
}


// The content size a message header claims, once the header carries the
// magic and a size from the header's own up to limit, the bytes that may be
// read. Nothing else may trust that size. The buffer need not be aligned.
static status_code
claimed_content_size(const void* buffer, int32 limit, int32* contentSize)
{
	if (limit < KMessage::kHeaderSize)
		return STATUS_BAD_DATA;
	Header header;
	memcpy(&header, buffer, sizeof(header));
	if (header.magic != KMessage::kMagic
		|| header.size < KMessage::kHeaderSize || header.size > limit) {
		return STATUS_BAD_DATA;
	}
	*contentSize = header.size;
	return STATUS_OK;
}


// Checks a whole message in a 4-byte aligned buffer of which bufferSize
// bytes may be read, and finds its last field (0 when it has none).
static status_code
validate_message(const void* buffer, int32 bufferSize,
	int32* lastFieldOffset)
{
	int32 contentSize;
	status_code status = claimed_content_size(buffer, bufferSize,
		&contentSize);
	if (status != STATUS_OK)
		return status;

	const uint8* bytes = (const uint8*)buffer;
	int32 lastField = 0;
	// The offset is 64-bit because rounding up near INT32_MAX would overflow an int32. Up to three
	// bytes of padding after the last field are accepted, as the rounding carries offset over
	// them.
	for (int64 offset = KMessage::kHeaderSize; offset < contentSize;) {
		if (!field_valid(bytes, contentSize, offset))
			return STATUS_BAD_DATA;
		lastField = offset;
		offset = ROUNDUP(offset + ((const FieldHeader*)(bytes + offset))
			->fieldSize, 4);
	}
	*lastFieldOffset = lastField;
	return STATUS_OK;
}


static inline bool
is_aligned(const void* address)
{
	return ((addr_t)address & 3) == 0;
}


// The size of the integer types, 0 for the others.
static int32
integer_size(type_code type)
{
	switch (type) {
		case kInt8Type:
			return 1;
		case kInt16Type:
			return 2;
		case kInt32Type:
			return 4;
		case kInt64Type:
			return 8;
		default:
			return 0;
	}
}


// Sign-extends a little-endian integer of 1, 2, 4 or 8 bytes.
static int64
read_integer(const void* data, int32 size)
{
	uint64 value = 0;
	memcpy(&value, data, size);
	// Moves the value's top bit to bit 63, from where the signed right shift copies it down: a
	// single byte 0xff is shifted by 56 and comes back as -1.
	int shift = 64 - 8 * size;
	return (int64)(value << shift) >> shift;
}


// An element whose size does not suit its type is shown as plain data, so
// that a received message cannot make the dump read past an element.
static void
dump_element(void (*printFunc)(const char*, ...), type_code type,
	const void* data, int32 size)
{
	if (type == kBoolType && size >= 1) {
		printFunc("%s\n", *(const uint8*)data != 0 ? "true" : "false");
		return;
	}
	if (integer_size(type) != 0 && size == integer_size(type)) {
		int64 value = read_integer(data, size);
		printFunc("%lld (0x%llx)\n", (long long)value,
			(unsigned long long)value);
		return;
	}
	// The zero is searched for within size bytes, because %s reads on until it meets one.
	if (type == kStringType && memchr(data, '\0', size) != NULL) {
		printFunc("\"%s\"\n", (const char*)data);
		return;
	}
	printFunc("data at %p, %ld bytes\n", data, (long)size);
}


KMessage::KMessage()
	:
	KMessage(0)
{
}


// Starts on the header inside the object, so an empty message needs no allocation; the first field
// added moves it to the heap.
KMessage::KMessage(uint32 what)
	:
	fBuffer(&fBuiltInHeader),
	fBufferCapacity(kHeaderSize),
	fFlags(0),
	fLastFieldOffset(0)
{
	_InitHeader(what);
}


KMessage::~KMessage()
{
	Unset();
}


// fBuffer is switched back before _InitHeader writes, so the fresh header goes into the object and
// not into a buffer just freed or still the caller's.
void
KMessage::Unset()
{
	if ((fFlags & KMESSAGE_OWNS_BUFFER) != 0)
		free(fBuffer);
	fBuffer = &fBuiltInHeader;
	fBufferCapacity = kHeaderSize;
	fFlags = 0;
	fLastFieldOffset = 0;
	_InitHeader(0);
}


// The flags describe a given buffer; without one there is nothing for them
// to describe.
status_code
KMessage::SetTo(uint32 what, uint32 flags)
{
	Unset();
	_Header()->what = what;
	return STATUS_OK;
}


// Starts an empty message in the given memory or, with KMESSAGE_INIT_FROM_BUFFER, takes the one
// already there. Only then may bufferSize be negative, which means that the size in the header is
// used. The old content is dropped first, so a failed call leaves an empty message.
status_code
KMessage::SetTo(void* buffer, int32 bufferSize, uint32 what, uint32 flags)
{
	Unset();

	bool initFromBuffer = (flags & KMESSAGE_INIT_FROM_BUFFER) != 0;
	if (buffer == NULL || (bufferSize < 0 && !initFromBuffer)
		|| (bufferSize >= 0 && bufferSize < kHeaderSize)
		|| (!initFromBuffer
			&& (flags & (KMESSAGE_READ_ONLY | KMESSAGE_CLONE_BUFFER)) != 0)) {
		return STATUS_INVALID_ARGUMENT;
	}
	if (initFromBuffer)
		return _InitFromBuffer(buffer, bufferSize, flags);

	// the fields are read in place, so they must be aligned
	if (!is_aligned(buffer))
		return STATUS_INVALID_ARGUMENT;
	fBuffer = buffer;
	fBufferCapacity = bufferSize;
	// With KMESSAGE_OWNS_BUFFER the buffer later goes to free() or realloc(), so it must come from
	// malloc(). Without the flag its capacity is a hard limit, as _GrowBuffer refuses to replace
	// it.
	fFlags = flags;
	_InitHeader(what);
	return STATUS_OK;
}


// The read-only flag keeps the modifying methods off the const buffer. When the message is copied,
// on KMESSAGE_CLONE_BUFFER or for a misaligned address, _InitFromBuffer drops the flag and the
// copy can be changed.
status_code
KMessage::SetTo(const void* buffer, int32 bufferSize, uint32 flags)
{
	return SetTo(const_cast<void*>(buffer), bufferSize, 0,
		flags | KMESSAGE_INIT_FROM_BUFFER | KMESSAGE_READ_ONLY);
}


// A read-only message is left as it is without any error, here and in SetDeliveryInfo.
void
KMessage::SetWhat(uint32 what)
{
	if (!_IsReadOnly())
		_Header()->what = what;
}


void
KMessage::SetDeliveryInfo(int32 targetToken, int32 replyPort,
	int32 replyToken, int32 sender)
{
	if (_IsReadOnly())
		return;
	Header* header = _Header();
	header->targetToken = targetToken;
	header->replyPort = replyPort;
	header->replyToken = replyToken;
	header->sender = sender;
}


// Appends a field without elements. A negative elementSize, stored as -1, gives each element a
// size of its own. Once this succeeds, the fields before it can take no more elements.
status_code
KMessage::AddField(const char* name, type_code type, int32 elementSize,
	KMessageField* field)
{
	if (name == NULL || type == kAnyType)
		return STATUS_INVALID_ARGUMENT;
	// an empty or overlong name would make a buffer that fails validation
	size_t nameLength = strnlen(name, kMaxNameLength + 1);
	if (nameLength == 0 || nameLength > kMaxNameLength)
		return STATUS_INVALID_ARGUMENT;
	if (FindField(name, NULL) == STATUS_OK)
		return STATUS_NAME_IN_USE;

	int32 headerSize = field_header_size(nameLength);
	int32 offset;
	status_code status = _ReserveSpace(headerSize, true, true, &offset);
	if (status != STATUS_OK)
		return status;

	// Looked up only now, because _ReserveSpace may have moved the buffer.
	FieldHeader* header = _FieldAt(offset);
	header->type = type;
	header->elementSize = elementSize < 0 ? -1 : elementSize;
	header->elementCount = 0;
	header->fieldSize = headerSize;
	header->headerSize = headerSize;
	memcpy(header->name, name, nameLength);
	memset(header->name + nameLength, 0, headerSize - kNameOffset - nameLength);
	// Must come after _ReserveSpace, which finds the end of the content through the previous last
	// field, and before _CheckBuffer, which compares this offset with the one it finds.
	fLastFieldOffset = offset;
	_CheckBuffer();

	if (field != NULL)
		field->SetTo(this, offset);
	return STATUS_OK;
}


status_code
KMessage::FindField(const char* name, KMessageField* field) const
{
	return FindField(name, kAnyType, field);
}


// A field with the right name but another type is passed over, so a type mismatch also ends in
// STATUS_NAME_NOT_FOUND. The caller's field is written only on a match.
status_code
KMessage::FindField(const char* name, type_code type,
	KMessageField* field) const
{
	if (name == NULL)
		return STATUS_INVALID_ARGUMENT;

	KMessageField candidate;
	while (GetNextField(&candidate) == STATUS_OK) {
		if ((type == kAnyType || candidate.TypeCode() == type)
			&& strcmp(candidate.Name(), name) == 0) {
			if (field != NULL)
				*field = candidate;
			return STATUS_OK;
		}
	}
	return STATUS_NAME_NOT_FOUND;
}


// An unset field starts the walk; a field of this message moves on to the one after it. At the end
// the field keeps its last position and STATUS_NAME_NOT_FOUND comes back, which ends the loops in
// FindField and Dump.
status_code
KMessage::GetNextField(KMessageField* field) const
{
	if (field == NULL)
		return STATUS_INVALID_ARGUMENT;

	int64 offset = kHeaderSize;
	if (field->Message() != NULL) {
		int32 current = field->fHeaderOffset;
		// This proves only that a field header fits at the offset, not that one starts there, so
		// the field must come from a walk or an AddField on the same content.
		if (field->Message() != this || current < kHeaderSize
			|| current > ContentSize() - kFieldHeaderSize) {
			return STATUS_INVALID_ARGUMENT;
		}
		offset = ROUNDUP((int64)current + _FieldAt(current)->fieldSize, 4);
	}
	if (offset >= ContentSize())
		return STATUS_NAME_NOT_FOUND;

	field->SetTo(const_cast<KMessage*>(this), offset);
	return STATUS_OK;
}


// isFixedSize counts only when the field is created; an existing field keeps its layout and must
// be the last one. Adding to "a", then "b", then "a" again fails with STATUS_INVALID_ARGUMENT. If
// a new field fits but its element does not, the field stays without elements.
status_code
KMessage::AddData(const char* name, type_code type, const void* data,
	int32 numBytes, bool isFixedSize)
{
	if (name == NULL || data == NULL || type == kAnyType || numBytes < 0)
		return STATUS_INVALID_ARGUMENT;

	KMessageField field;
	status_code status = _FindOrAddField(name, type,
		isFixedSize ? numBytes : -1, &field);
	if (status != STATUS_OK)
		return status;
	return field.AddElement(data, numBytes);
}


// A count of 0 is accepted and, for a new name, leaves a field without elements.
status_code
KMessage::AddArray(const char* name, type_code type, const void* data,
	int32 elementSize, int32 elementCount)
{
	if (name == NULL || data == NULL || type == kAnyType || elementSize < 0
		|| elementCount < 0) {
		return STATUS_INVALID_ARGUMENT;
	}

	KMessageField field;
	status_code status = _FindOrAddField(name, type, elementSize, &field);
	if (status != STATUS_OK)
		return status;
	return field.AddElements(data, elementCount, elementSize);
}


// Overwrites the first element in place, or adds the field when the name is new. An existing
// element must have exactly numBytes, since nothing behind it is moved.
status_code
KMessage::SetData(const char* name, type_code type, const void* data,
	int32 numBytes)
{
	// Tested here because the memcpy below writes straight into the buffer, past the check in
	// _ReserveSpace.
	if (_IsReadOnly())
		return STATUS_NOT_ALLOWED;
	if (name == NULL || data == NULL || type == kAnyType || numBytes < 0)
		return STATUS_INVALID_ARGUMENT;

	KMessageField field;
	if (FindField(name, &field) != STATUS_OK)
		return AddData(name, type, data, numBytes);
	if (field.TypeCode() != type || !field.HasFixedElementSize()
		|| field.ElementSize() != numBytes) {
		return STATUS_INVALID_ARGUMENT;
	}
	if (field.CountElements() == 0)
		return field.AddElement(data, numBytes);

	memcpy(const_cast<void*>(field.ElementAt(0)), data, numBytes);
	return STATUS_OK;
}


status_code
KMessage::FindData(const char* name, type_code type, const void** data,
	int32* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}


// The result points into the message's buffer and is no copy, so it holds only until the buffer is
// released or a later addition moves it.
status_code
KMessage::FindData(const char* name, type_code type, int32 index,
	const void** data, int32* numBytes) const
{
	if (name == NULL || data == NULL || numBytes == NULL)
		return STATUS_INVALID_ARGUMENT;

	KMessageField field;
	status_code status = FindField(name, type, &field);
	if (status != STATUS_OK)
		return status;
	if (index < 0 || index >= field.CountElements())
		return STATUS_INDEX_OUT_OF_RANGE;

	*data = field.ElementAt(index, numBytes);
	return STATUS_OK;
}


void
KMessage::Dump(void (*printFunc)(const char*, ...)) const
{
	printFunc("KMessage: buffer: %p (size/capacity: %ld/%ld), flags: %#x\n",
		fBuffer, (long)ContentSize(), (long)fBufferCapacity, fFlags);

	// Shorter names are filled up to this width by the empty string printed with %*s: 5 characters
	// get 12 blanks, 17 or more get none.
	const int kNameColumns = 17;
	KMessageField field;
	while (GetNextField(&field) == STATUS_OK) {
		type_code type = field.TypeCode();
		// Has no terminating zero; the precision in %.4s stops the output after these four
		// characters.
		const char typeText[4] = { (char)(type >> 24), (char)(type >> 16),
			(char)(type >> 8), (char)type };
		int nameLength = strlen(field.Name());
		printFunc("  field: \"%s\"%*s (%.4s): ", field.Name(),
			nameLength < kNameColumns ? kNameColumns - nameLength : 0, "",
			typeText);

		int32 count = field.CountElements();
		if (count != 1)
			printFunc("\n");
		for (int32 i = 0; i < count; i++) {
			if (count != 1)
				printFunc("    [%2d] ", (int)i);
			int32 size;
			const void* data = field.ElementAt(i, &size);
			dump_element(printFunc, type, data, size);
		}
	}
}


void
KMessage::_InitHeader(uint32 what)
{
	Header* header = _Header();
	header->magic = kMagic;
	header->size = kHeaderSize;
	header->what = what;
	header->sender = -1;
	header->targetToken = -1;
	header->replyPort = -1;
	header->replyToken = -1;
}


// Takes over, or copies, a buffer that holds a message. The buffer stays
// the caller's unless it was handed over and the message is valid. The
// header is checked before anything is copied or walked, so that a size
// taken from a damaged header never leads beyond the buffer.
status_code
KMessage::_InitFromBuffer(void* buffer, int32 bufferSize, uint32 flags)
{
	int32 contentSize;
	// With a negative bufferSize the real size is unknown, so the header's claim is accepted up to
	// kMaxSizeFromHeader.
	status_code status = claimed_content_size(buffer,
		bufferSize >= 0 ? bufferSize : kMaxSizeFromHeader, &contentSize);
	if (status != STATUS_OK)
		return status;
	if (bufferSize < 0)
		bufferSize = contentSize;

	// A misaligned buffer is copied even when no copy was asked for, since fields are read in
	// place.
	bool copy = (flags & KMESSAGE_CLONE_BUFFER) != 0 || !is_aligned(buffer);
	if (copy) {
		status = _CloneBuffer(buffer, bufferSize);
		if (status != STATUS_OK)
			return status;
		fFlags = (flags | KMESSAGE_OWNS_BUFFER)
			& ~(KMESSAGE_CLONE_BUFFER | KMESSAGE_READ_ONLY);
	} else {
		fBuffer = buffer;
		fBufferCapacity = bufferSize;
		// Ownership is held back until validation has passed, as the Unset() below would otherwise
		// free a buffer that is still the caller's.
		fFlags = flags & ~KMESSAGE_OWNS_BUFFER;
	}

	status = validate_message(fBuffer, bufferSize, &fLastFieldOffset);
	if (status != STATUS_OK) {
		Unset();
		return status;
	}
	// A buffer that was handed over is freed here if a copy took its place; otherwise the message
	// keeps it.
	if ((flags & KMESSAGE_OWNS_BUFFER) != 0) {
		if (copy)
			free(buffer);
		else
			fFlags |= KMESSAGE_OWNS_BUFFER;
	}
	return STATUS_OK;
}


// Copies the first bufferSize bytes of a buffer into one of the message's
// own.
status_code
KMessage::_CloneBuffer(const void* buffer, int32 bufferSize)
{
	// Rounded in 64 bits, so that a size near INT32_MAX is refused instead of wrapping; 100 bytes
	// get a capacity of 128.
	int64 capacity = ROUNDUP((int64)bufferSize, kBufferGranularity);
	if (capacity > INT32_MAX)
		return STATUS_VALUE_TOO_LARGE;
	void* copy = malloc(capacity);
	if (copy == NULL)
		return STATUS_NO_MEMORY;
	memcpy(copy, buffer, bufferSize);

	fBuffer = copy;
	fBufferCapacity = capacity;
	return STATUS_OK;
}


// Walks the whole message after each successful AddField or AddElements call. An array added in
// one call is thus checked once, but elements added singly cost a walk each.
void
KMessage::_CheckBuffer() const
{
	int32 lastFieldOffset;
	if (validate_message(fBuffer, fBufferCapacity, &lastFieldOffset)
			!= STATUS_OK) {
		panic("internal data mangled");
	}
	if (lastFieldOffset != fLastFieldOffset)
		panic("fLastFieldOffset changed during KMessage::_CheckBuffer()");
}


// An existing field of another type is an error; no second field of that name is added.
status_code
KMessage::_FindOrAddField(const char* name, type_code type,
	int32 elementSize, KMessageField* field)
{
	if (FindField(name, field) == STATUS_OK)
		return field->TypeCode() == type ? STATUS_OK : STATUS_BAD_ARGUMENT_TYPE;
	return AddField(name, type, elementSize, field);
}


// Makes room for size more bytes after the last field; the padding that
// alignment inserts is zeroed, so that the content never shows stale bytes.
// The content of a received message may go on with padding after its last
// field, which the new bytes replace.
status_code
KMessage::_ReserveSpace(int32 size, bool alignStart, bool alignEnd,
	int32* offset)
{
	// Additions of fields and of elements both pass through here, so this one test covers them.
	if (_IsReadOnly())
		return STATUS_NOT_ALLOWED;

	int32 contentSize = IsEmpty() ? kHeaderSize
		: fLastFieldOffset + _FieldAt(fLastFieldOffset)->fieldSize;
	// If the last field ends at 57, an aligned request for 24 bytes starts at 60 and ends at 84,
	// and bytes 57 to 59 are zeroed.
	int64 start = alignStart ? ROUNDUP((int64)contentSize, 4) : contentSize;
	int64 end = start + size;
	int64 newSize = alignEnd ? ROUNDUP(end, 4) : end;
	if (newSize > fBufferCapacity) {
		status_code status = _GrowBuffer(newSize);
		if (status != STATUS_OK)
			return status;
	}

	uint8* buffer = (uint8*)fBuffer;
	memset(buffer + contentSize, 0, start - contentSize);
	memset(buffer + end, 0, newSize - end);
	// The header now counts bytes that no field covers yet; the caller must fill them and set the
	// fieldSize before the message is walked again.
	_Header()->size = newSize;
	*offset = start;
	return STATUS_OK;
}


status_code
KMessage::_GrowBuffer(int64 neededSize)
{
	bool builtIn = _UsesBuiltInHeader();
	// A borrowed buffer is not the message's to reallocate, whereas the built-in header can be
	// left for a heap block.
	if (!builtIn && (fFlags & KMESSAGE_OWNS_BUFFER) == 0)
		return STATUS_VALUE_TOO_LARGE;
	int64 capacity = ROUNDUP(neededSize, kBufferGranularity);
	if (capacity > INT32_MAX)
		return STATUS_VALUE_TOO_LARGE;

	// The content may move, so pointers into it must be fetched again, while field offsets stay
	// valid. If realloc fails, the old buffer remains in use unchanged.
	void* buffer = builtIn ? malloc(capacity) : realloc(fBuffer, capacity);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;
	// The built-in buffer has room for the header alone, so there is nothing else to copy.
	if (builtIn)
		memcpy(buffer, &fBuiltInHeader, kHeaderSize);

	fBuffer = buffer;
	fBufferCapacity = capacity;
	fFlags |= KMESSAGE_OWNS_BUFFER;
	return STATUS_OK;
}


status_code
KMessage::_AddElements(const KMessageField& field, const void* data,
	int32 count, int32 elementSize)
{
	// New bytes go to the end of the content, so only the last field can grow. An empty message
	// has a fLastFieldOffset of 0, which a field at offset 0 would match, hence the separate
	// IsEmpty() test.
	if (field.Message() != this || IsEmpty()
		|| field.fHeaderOffset != fLastFieldOffset || data == NULL
		|| count < 0) {
		return STATUS_INVALID_ARGUMENT;
	}

	int32 fieldOffset = field.fHeaderOffset;
	if (count > INT32_MAX - _FieldAt(fieldOffset)->elementCount)
		return STATUS_VALUE_TOO_LARGE;
	status_code status = _FieldAt(fieldOffset)->HasFixedElementSize()
		? _AddFixedSizeElements(fieldOffset, data, count, elementSize)
		: _AddVariableSizeElements(fieldOffset, data, count, elementSize);
	if (status == STATUS_OK)
		_CheckBuffer();
	return status;
}


status_code
KMessage::_AddFixedSizeElements(int32 fieldOffset, const void* data,
	int32 count, int32 elementSize)
{
	int32 fixedSize = _FieldAt(fieldOffset)->elementSize;
	// Here -1 stands for the size the field was created with.
	if (elementSize == -1)
		elementSize = fixedSize;
	if (elementSize != fixedSize)
		return STATUS_INVALID_ARGUMENT;
	int64 bytes = (int64)count * elementSize;
	if (bytes > INT32_MAX)
		return STATUS_VALUE_TOO_LARGE;

	// elements follow each other without padding; only the first needs an
	// aligned start
	int32 offset;
	status_code status = _ReserveSpace(bytes,
		_FieldAt(fieldOffset)->elementCount == 0, false, &offset);
	if (status != STATUS_OK)
		return status;

	memcpy((uint8*)fBuffer + offset, data, bytes);
	FieldHeader* header = _FieldAt(fieldOffset);
	header->elementCount += count;
	header->fieldSize = offset + bytes - fieldOffset;
	return STATUS_OK;
}


// count elements of elementSize bytes each, taken one after the other from
// data; each gets its own size word.
status_code
KMessage::_AddVariableSizeElements(int32 fieldOffset, const void* data,
	int32 count, int32 elementSize)
{
	if (elementSize < 0)
		return STATUS_INVALID_ARGUMENT;
	// Keeps the sum passed to _ReserveSpace below from overflowing.
	if (elementSize > INT32_MAX - kSizeWordSize)
		return STATUS_VALUE_TOO_LARGE;

	const uint8* source = (const uint8*)data;
	for (int32 i = 0; i < count; i++) {
		int32 offset;
		status_code status = _ReserveSpace(kSizeWordSize + elementSize, true,
			false, &offset);
		if (status != STATUS_OK)
			return status;

		uint8* element = (uint8*)fBuffer + offset;
		memcpy(element, &elementSize, kSizeWordSize);
		memcpy(element + kSizeWordSize, source + (size_t)i * elementSize,
			elementSize);
		// Updated for each element, so that if a later _ReserveSpace fails, the elements already
		// added still form a valid field.
		FieldHeader* header = _FieldAt(fieldOffset);
		header->elementCount++;
		header->fieldSize = offset + kSizeWordSize + elementSize - fieldOffset;
	}
	return STATUS_OK;
}


KMessageField::KMessageField()
	:
	fMessage(NULL),
	fHeaderOffset(0)
{
}


void
KMessageField::SetTo(KMessage* message, int32 headerOffset)
{
	fMessage = message;
	fHeaderOffset = headerOffset;
}


void
KMessageField::Unset()
{
	fMessage = NULL;
	fHeaderOffset = 0;
}


// An unset field yields NULL here; the accessors below likewise answer 0, false, -1 and 0.
const char*
KMessageField::Name() const
{
	const FieldHeader* header = _Header();
	return header != NULL ? header->name : NULL;
}


type_code
KMessageField::TypeCode() const
{
	const FieldHeader* header = _Header();
	return header != NULL ? header->type : 0;
}


bool
KMessageField::HasFixedElementSize() const
{
	const FieldHeader* header = _Header();
	return header != NULL && header->HasFixedElementSize();
}


int32
KMessageField::ElementSize() const
{
	const FieldHeader* header = _Header();
	return header != NULL ? header->elementSize : -1;
}


int32
KMessageField::CountElements() const
{
	const FieldHeader* header = _Header();
	return header != NULL ? header->elementCount : 0;
}


status_code
KMessageField::AddElement(const void* data, int32 size)
{
	return AddElements(data, 1, size);
}


status_code
KMessageField::AddElements(const void* data, int32 count, int32 elementSize)
{
	if (fMessage == NULL)
		return STATUS_INVALID_ARGUMENT;
	return fMessage->_AddElements(*this, data, count, elementSize);
}


// Returns NULL for an unset field or an index out of range and then leaves *size alone. Fixed-size
// elements are found by multiplication; for the others each earlier size word is followed, so the
// time grows with the index.
const void*
KMessageField::ElementAt(int32 index, int32* size) const
{
	const FieldHeader* header = _Header();
	if (header == NULL || index < 0 || index >= header->elementCount)
		return NULL;

	const uint8* field = (const uint8*)header;
	if (header->HasFixedElementSize()) {
		if (size != NULL)
			*size = header->elementSize;
		return field + header->headerSize + (size_t)index * header->elementSize;
	}

	// Offsets count from the start of the buffer, so that the rounding gives the same positions as
	// in validation and in _ReserveSpace.
	const uint8* buffer = field - fHeaderOffset;
	int64 offset = (int64)fHeaderOffset + header->headerSize;
	for (int32 i = 0; i < index; i++) {
		offset = next_element_offset(offset + kSizeWordSize,
			size_word_at(buffer, offset));
	}
	if (size != NULL)
		*size = size_word_at(buffer, offset);
	return buffer + offset + kSizeWordSize;
}


// Looked up anew on each call, because the buffer may have moved since the field was set.
const FieldHeader*
KMessageField::_Header() const
{
	return fMessage != NULL ? fMessage->_FieldAt(fHeaderOffset) : NULL;
}

}	// namespace BPrivate
