// CRC-32 over the reflected polynomial 0xEDB88320, one table step per byte.

#include "crc32.h"

namespace {

// Builds the table at compile time; the checksum starts from all ones and is inverted at the end,
// so empty input gives 0.
const uint32 kPolynomial = 0xedb88320;

struct crc_table {
	uint32 entries[256];
};


constexpr crc_table
make_crc_table()
{
	crc_table table = {};
	for (uint32 i = 0; i < 256; i++) {
		uint32 value = i;
		// Index 128 shifts down to 1 in seven rounds, and the eighth leaves the polynomial itself.
		for (int bit = 0; bit < 8; bit++)
			value = (value & 1) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
		table.entries[i] = value;
	}
	return table;
}


constexpr crc_table kTab = make_crc_table();

}	// namespace


uint32
crc32(const uint8* data, size_t length)
{
	uint32 crc = 0xffffffff;
	for (size_t i = 0; i < length; i++)
		crc = kTab.entries[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
	return ~crc;
}
