#ifndef KELVO_SUPPORT_BYTE_ORDER_H
#define KELVO_SUPPORT_BYTE_ORDER_H

// Big-endian values of file formats, on the little-endian machine the
// loader runs on.

#include <system/defs.h>

#define B_BENDIAN_TO_HOST_INT16(value) ((uint16)__builtin_bswap16(value))
#define B_BENDIAN_TO_HOST_INT32(value) ((uint32)__builtin_bswap32(value))
#define B_BENDIAN_TO_HOST_INT64(value) ((uint64)__builtin_bswap64(value))

#endif
