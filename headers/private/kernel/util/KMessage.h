#ifndef KELVO_UTIL_KMESSAGE_H
#define KELVO_UTIL_KMESSAGE_H

// Flat, typed name/value message buffer. The kernel reads a byte copy of
// its content, so the buffer layout is a fixed format: a 28-byte header,
// then 4-byte aligned fields, each a header with its name followed by its
// elements. All integers are little-endian.

#include <system/defs.h>

// A four-character code; the first character is the most significant byte.
typedef uint32 type_code;

// The types the message knows by name; any other code is carried as opaque
// bytes. kAnyType matches every type in a search and is never stored.
const type_code kAnyType = 0x414e5954;		// 'ANYT'
const type_code kBoolType = 0x424f4f4c;		// 'BOOL', 1 byte, non-zero = true
const type_code kInt8Type = 0x42595445;		// 'BYTE'
const type_code kInt16Type = 0x53485254;	// 'SHRT'
const type_code kInt32Type = 0x4c4f4e47;	// 'LONG'
const type_code kInt64Type = 0x4c4c4e47;	// 'LLNG'
const type_code kStringType = 0x43535452;	// 'CSTR', NUL-terminated
const type_code kRawType = 0x52415754;		// 'RAWT', opaque bytes

enum {
	// The message allocated the buffer and frees it.
	KMESSAGE_OWNS_BUFFER = 1,
	// The given buffer already holds a message: it is validated and read.
	KMESSAGE_INIT_FROM_BUFFER = 2,
	// The given buffer is copied (with KMESSAGE_INIT_FROM_BUFFER only).
	KMESSAGE_CLONE_BUFFER = 4,
	// Nothing may be added or changed (with KMESSAGE_INIT_FROM_BUFFER only).
	KMESSAGE_READ_ONLY = 8
};

namespace BPrivate {

class KMessageField;

class KMessage {
public:
	struct Header {
		uint32 magic;
		int32 size;
		uint32 what;
		int32 sender;
		int32 targetToken;
		int32 replyPort;
		int32 replyToken;
	};

	struct FieldHeader {
		type_code type;
		int32 elementSize;	// negative: every element has its own size
		int32 elementCount;
		int32 fieldSize;	// from the field's start to its last element's end
		int16 headerSize;	// from the field's start to its first element
		char name[2];		// NUL-terminated, padded up to headerSize

		bool HasFixedElementSize() const { return elementSize >= 0; }
	};

	static const uint32 kMagic = 0x6b4d7347;	// 'kMsG'
	static const int32 kHeaderSize = 28;
	static const int32 kFieldHeaderSize = 20;	// without the name
	// A size taken from a received header, with no buffer size to bound
	// it, may be at most this; the loader's messages are far smaller.
	static const int32 kMaxSizeFromHeader = 1 << 20;

	KMessage();
	KMessage(uint32 what);
	~KMessage();

	void Unset();

	status_code SetTo(uint32 what, uint32 flags = 0);
	// Without KMESSAGE_INIT_FROM_BUFFER the (4-byte aligned) buffer gets an
	// empty message. With it, the buffer's message is validated; a negative
	// size takes the size from its header, which must then carry the magic
	// and a size of at most kMaxSizeFromHeader. With KMESSAGE_OWNS_BUFFER the
	// buffer (from malloc) becomes the message's on success only. The flags
	// have no default, so that a call with three arguments always means the
	// form below.
	status_code SetTo(void* buffer, int32 bufferSize, uint32 what,
		uint32 flags);
	// Reads a message from a buffer, read-only.
	status_code SetTo(const void* buffer, int32 bufferSize, uint32 flags = 0);

	uint32 What() const { return _Header()->what; }
	// Ignored by a read-only message, as are the delivery infos.
	void SetWhat(uint32 what);

	const void* Buffer() const { return fBuffer; }
	int32 BufferCapacity() const { return fBufferCapacity; }
	int32 ContentSize() const { return _Header()->size; }

	int32 Sender() const { return _Header()->sender; }
	int32 TargetToken() const { return _Header()->targetToken; }
	int32 ReplyPort() const { return _Header()->replyPort; }
	int32 ReplyToken() const { return _Header()->replyToken; }
	void SetDeliveryInfo(int32 targetToken, int32 replyPort,
		int32 replyToken, int32 sender);

	bool IsEmpty() const { return fLastFieldOffset <= 0; }

	// A negative element size makes a field whose elements have their own
	// sizes. The field object may be null.
	status_code AddField(const char* name, type_code type, int32 elementSize,
		KMessageField* field);
	// The first field of that name (and type, unless kAnyType); the field
	// object may be null.
	status_code FindField(const char* name, KMessageField* field) const;
	status_code FindField(const char* name, type_code type,
		KMessageField* field) const;
	// The first field for an unset field object, else the one after it.
	status_code GetNextField(KMessageField* field) const;

	status_code AddData(const char* name, type_code type, const void* data,
		int32 numBytes, bool isFixedSize = true);
	status_code AddArray(const char* name, type_code type, const void* data,
		int32 elementSize, int32 elementCount);
	status_code SetData(const char* name, type_code type, const void* data,
		int32 numBytes);

	status_code FindData(const char* name, type_code type, const void** data,
		int32* numBytes) const;
	status_code FindData(const char* name, type_code type, int32 index,
		const void** data, int32* numBytes) const;

	void Dump(void (*printFunc)(const char*, ...)) const;

private:
	friend class KMessageField;

	KMessage(const KMessage&) = delete;
	KMessage& operator=(const KMessage&) = delete;

	Header* _Header() const { return (Header*)fBuffer; }
	bool _UsesBuiltInHeader() const { return fBuffer == &fBuiltInHeader; }
	bool _IsReadOnly() const { return (fFlags & KMESSAGE_READ_ONLY) != 0; }
	void _InitHeader(uint32 what);
	FieldHeader* _FieldAt(int32 offset) const
		{ return (FieldHeader*)((uint8*)fBuffer + offset); }

	status_code _InitFromBuffer(void* buffer, int32 bufferSize,
		uint32 flags);
	status_code _CloneBuffer(const void* buffer, int32 bufferSize);
	void _CheckBuffer() const;

	status_code _FindOrAddField(const char* name, type_code type,
		int32 elementSize, KMessageField* field);
	status_code _ReserveSpace(int32 size, bool alignStart, bool alignEnd,
		int32* offset);
	status_code _GrowBuffer(int64 neededSize);
	status_code _AddElements(const KMessageField& field, const void* data,
		int32 count, int32 elementSize);
	status_code _AddFixedSizeElements(int32 fieldOffset, const void* data,
		int32 count, int32 elementSize);
	status_code _AddVariableSizeElements(int32 fieldOffset,
		const void* data, int32 count, int32 elementSize);

	Header fBuiltInHeader;
	void* fBuffer;
	int32 fBufferCapacity;
	uint32 fFlags;
	int32 fLastFieldOffset;
};


// One field of a message, named by the offset of its header. A field object
// stays meaningful only while its message keeps its content.
class KMessageField {
public:
	KMessageField();

	void SetTo(KMessage* message, int32 headerOffset);
	void Unset();

	KMessage* Message() const { return fMessage; }

	// Null, 0, false, -1 and 0 for an unset field.
	const char* Name() const;
	type_code TypeCode() const;
	bool HasFixedElementSize() const;
	int32 ElementSize() const;
	int32 CountElements() const;

	// Elements may only be added to the last field of the message. A size of
	// -1 stands for the field's fixed element size.
	status_code AddElement(const void* data, int32 size = -1);
	status_code AddElements(const void* data, int32 count,
		int32 elementSize = -1);

	// The element's data and, when size is not null, its size; null when
	// the index is out of range.
	const void* ElementAt(int32 index, int32* size = NULL) const;

private:
	friend class KMessage;

	const KMessage::FieldHeader* _Header() const;

	KMessage* fMessage;
	int32 fHeaderOffset;
};

}	// namespace BPrivate

using BPrivate::KMessage;
using BPrivate::KMessageField;

extern KMessage gBootVolume;

#endif
