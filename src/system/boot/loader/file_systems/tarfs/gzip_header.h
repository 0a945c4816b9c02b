#ifndef KELVO_TARFS_GZIP_HEADER_H
#define KELVO_TARFS_GZIP_HEADER_H

// The header of a gzip member (RFC 1952), in front of its deflate data.

#include <system/defs.h>

namespace TarFS {

// Stores where the deflate data begins in the first piece read of the
// member. False when the piece does not begin with the gzip magic or when
// the header with its optional parts does not end before the piece does.
bool skip_gzip_header(const uint8* data, size_t size, size_t* _headerSize);

}	// namespace TarFS

#endif
