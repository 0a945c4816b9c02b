/*
 * Gives the integer names, the page size and the rounding and comparison helpers.
 */
#ifndef KELVO_SYSTEM_DEFS_H
#define KELVO_SYSTEM_DEFS_H

// Fixed-width types and helpers shared by every part of the loader.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <system/status.h>

typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef uintptr_t addr_t;
typedef uint64_t phys_addr_t;

static const size_t kPageSize = 4096;

#define ROUNDDOWN(value, multiple) ((value) / (multiple) * (multiple))
// An exact multiple stays as it is: ROUNDUP(4096, 4096) is 4096 and ROUNDUP(4097, 4096) is 8192.
// The arguments are evaluated more than once, and the sum must not overflow.
#define ROUNDUP(value, multiple) ROUNDDOWN((value) + (multiple) - 1, multiple)

#define KELVO_PACKED __attribute__((packed))

#ifdef __cplusplus
template<typename T> inline T min_c(T a, T b) { return a < b ? a : b; }
template<typename T> inline T max_c(T a, T b) { return a > b ? a : b; }
#endif

#endif
