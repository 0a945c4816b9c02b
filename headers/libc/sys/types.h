/*
 * Defines the file types with fixed widths, independent of the target's long.
 */
#ifndef _KELVO_SYS_TYPES_H
#define _KELVO_SYS_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef int64_t off_t;
/* Signed, so that -1 can report a failure. */
typedef int64_t ssize_t;
typedef int64_t ino_t;
typedef uint32_t mode_t;
typedef int32_t dev_t;

#endif
