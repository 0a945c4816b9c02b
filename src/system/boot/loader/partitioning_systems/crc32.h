#ifndef KELVO_CRC32_H
#define KELVO_CRC32_H

#include <system/defs.h>

// The CRC-32 of IEEE 802.3 and zlib, which guards the GPT header and its
// entry array.
uint32 crc32(const uint8* data, size_t length);

#endif
