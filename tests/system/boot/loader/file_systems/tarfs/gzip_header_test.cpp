// Where the deflate data of a gzip member begins in the first piece read,
// for every optional part of the header, and every way a header can fail
// to end within the piece.

#include <file_systems/tarfs/gzip_header.h>

#include "test.h"

namespace {

using TarFS::skip_gzip_header;

// Behind the piece the bytes are zeros: a NUL that ends a text too late, or
// data that a header running past the piece would find.
struct HeaderCase {
	const char* name;
	uint8 bytes[40];
	size_t size;
	bool accepted;
	size_t headerSize;
};

// flags: 0x02 header CRC, 0x04 extra field, 0x08 name, 0x10 comment
#define GZIP(flags) 0x1f, 0x8b, 8, flags, 0, 0, 0, 0, 0, 3

const HeaderCase kCases[] = {
	{ "no optional part", { GZIP(0), 0xaa }, 11, true, 10 },
	{ "an extra field", { GZIP(0x04), 3, 0, 'a', 'b', 'c', 0xaa }, 16, true,
		15 },
	{ "an empty extra field", { GZIP(0x04), 0, 0, 0xaa }, 13, true, 12 },
	{ "a name", { GZIP(0x08), 'n', 0, 0xaa }, 13, true, 12 },
	{ "a comment", { GZIP(0x10), 'c', 'c', 0, 0xaa }, 14, true, 13 },
	{ "a header CRC", { GZIP(0x02), 1, 2, 0xaa }, 13, true, 12 },
	{ "all parts in order", { GZIP(0x1e), 1, 0, 'x', 'n', 0, 'c', 0, 1, 2,
		0xaa }, 20, true, 19 },
	// the reserved flag bits and the method byte are not looked at
	{ "reserved flags", { GZIP(0xe0), 0xaa }, 11, true, 10 },
	{ "another method", { 0x1f, 0x8b, 7, 0, 0, 0, 0, 0, 0, 3, 0xaa }, 11,
		true, 10 },

	{ "a short piece", { GZIP(0) }, 9, false, 0 },
	{ "no data after the header", { GZIP(0) }, 10, false, 0 },
	{ "another first byte", { 0x1e, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xaa },
		11, false, 0 },
	{ "another second byte", { 0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 3, 0xaa },
		11, false, 0 },
	{ "half an extra length", { GZIP(0x04), 3 }, 11, false, 0 },
	{ "an extra field past the piece", { GZIP(0x04), 0xff, 0xff, 0xaa }, 13,
		false, 0 },
	{ "an extra field up to the end", { GZIP(0x04), 1, 0, 'x' }, 13, false,
		0 },
	{ "a name without its NUL", { GZIP(0x08), 'n', 'a', 'm', 'e' }, 14, false,
		0 },
	{ "a name that ends the piece", { GZIP(0x08), 'n', 0 }, 12, false, 0 },
	{ "a comment without its NUL", { GZIP(0x18), 'n', 0, 'c' }, 13, false,
		0 },
	{ "a header CRC cut off", { GZIP(0x02), 1 }, 11, false, 0 },
	{ "a header CRC that ends the piece", { GZIP(0x02), 1, 2 }, 12, false,
		0 },
};


TEST(GzipHeader, EndsWhereItsPartsSay)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const HeaderCase& header = kCases[i];
		test_set_context("%s", header.name);
		size_t headerSize = 12345;
		EXPECT_EQ(skip_gzip_header(header.bytes, header.size, &headerSize),
			header.accepted);
		EXPECT_EQ(headerSize, header.accepted ? header.headerSize : 12345);
	}
}

}	// namespace
