// The header of a gzip member. The compression method is not looked at:
// the raw inflation that follows fails on anything but deflate data.

#include "gzip_header.h"

#include <string.h>

namespace TarFS {

static const size_t kFixedHeaderSize = 10;
static const size_t kFlagsOffset = 3;

static const uint8 kFlagHeaderCRC = 0x02;
static const uint8 kFlagExtra = 0x04;
static const uint8 kFlagName = 0x08;
static const uint8 kFlagComment = 0x10;

static const size_t kExtraLengthSize = 2;
static const size_t kHeaderCRCSize = 2;


// Moves the offset past the NUL-terminated text that begins there.
static bool
skip_text(const uint8* data, size_t size, size_t* _offset)
{
	size_t offset = *_offset;
	if (offset >= size)
		return false;
	const uint8* end = (const uint8*)memchr(data + offset, '\0', size - offset);
	if (end == NULL)
		return false;
	*_offset = end - data + 1;
	return true;
}


bool
skip_gzip_header(const uint8* data, size_t size, size_t* _headerSize)
{
	if (size < kFixedHeaderSize || data[0] != 0x1f || data[1] != 0x8b)
		return false;

	uint8 flags = data[kFlagsOffset];
	size_t offset = kFixedHeaderSize;
	if ((flags & kFlagExtra) != 0) {
		if (size - offset < kExtraLengthSize)
			return false;
		offset += kExtraLengthSize + (data[offset] | data[offset + 1] << 8);
	}
	if ((flags & kFlagName) != 0 && !skip_text(data, size, &offset))
		return false;
	if ((flags & kFlagComment) != 0 && !skip_text(data, size, &offset))
		return false;
	if ((flags & kFlagHeaderCRC) != 0)
		offset += kHeaderCRCSize;

	if (offset >= size)
		return false;
	*_headerSize = offset;
	return true;
}

}	// namespace TarFS
