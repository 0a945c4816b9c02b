#ifndef KELVO_TEST_KERNEL_MESSAGE_BYTES_H
#define KELVO_TEST_KERNEL_MESSAGE_BYTES_H

// Expected message buffers, written out byte for byte in the tests: every
// value, name and padding byte is given explicitly, so that the expectation
// does not share the layout arithmetic of the code under test.

#include <string.h>

#include <boot/heap.h>
#include <system/defs.h>

#include "heap_setup.h"

class Bytes {
public:
	Bytes() : fSize(0) { memset(fData, 0, sizeof(fData)); }

	Bytes& U8(uint8 value)
	{
		if (fSize < sizeof(fData))
			fData[fSize++] = value;
		return *this;
	}

	Bytes& U16(uint16 value) { return U8(value).U8(value >> 8); }
	Bytes& U32(uint32 value) { return U16(value).U16(value >> 16); }
	Bytes& U64(uint64 value) { return U32(value).U32(value >> 32); }

	// length bytes of text, the NUL included when it is counted
	Bytes& Text(const char* text, size_t length)
	{
		return Raw(text, length);
	}

	Bytes& Raw(const void* data, size_t length)
	{
		for (size_t i = 0; i < length; i++)
			U8(((const uint8*)data)[i]);
		return *this;
	}

	Bytes& Zeros(size_t count)
	{
		for (size_t i = 0; i < count; i++)
			U8(0);
		return *this;
	}

	// A message header with unset delivery infos.
	Bytes& MessageHeader(int32 size, uint32 what = 0)
	{
		return U32(0x6b4d7347).U32(size).U32(what).U32(-1).U32(-1).U32(-1)
			.U32(-1);
	}

	Bytes& FieldHeader(uint32 type, int32 elementSize, int32 elementCount,
		int32 fieldSize, int16 headerSize)
	{
		return U32(type).U32(elementSize).U32(elementCount).U32(fieldSize)
			.U16(headerSize);
	}

	// Overwrites bytes that are already there.
	void Patch32(size_t offset, uint32 value)
	{
		for (int i = 0; i < 4; i++)
			fData[offset + i] = value >> (8 * i);
	}

	void Patch16(size_t offset, uint16 value)
	{
		fData[offset] = value;
		fData[offset + 1] = value >> 8;
	}

	uint8* Data() { return fData; }
	size_t Size() const { return fSize; }

private:
	// aligned like a message buffer
	alignas(8) uint8 fData[512];
	size_t fSize;
};


#endif
