// Integer encodings of the package format.

#include "byte_order.h"


// Encodes unsigned integers as big-endian bytes or as LEB128, into a buffer or at the end of a
// string.
void
store_big_endian(uint8_t* target, uint64_t value, size_t bytes)
{
	for (size_t i = bytes; i-- > 0; value >>= 8)
		target[i] = uint8_t(value);
}


void
append_big_endian(std::string& target, uint64_t value, size_t bytes)
{
	// Limits `bytes` to at most 8.
	uint8_t buffer[8];
	store_big_endian(buffer, value, bytes);
	target.append(reinterpret_cast<const char*>(buffer), bytes);
}


void
append_leb128(std::string& target, uint64_t value)
{
	do {
		// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
		// 0xac 0x02.
		uint8_t byte = value & 0x7f;
		value >>= 7;
		if (value != 0)
			byte |= 0x80;
		target.push_back(char(byte));
	} while (value != 0);
}


size_t
leb128_length(uint64_t value)
{
	// Zero still takes one byte, as in append_leb128.
	size_t length = 1;
	while ((value >>= 7) != 0)
		length++;
	return length;
}
