#ifndef KELVO_BOOT_SYSLOG_RING_HEADER_H
#define KELVO_BOOT_SYSLOG_RING_HEADER_H

// The header of the syslog ring buffer the kernel takes over (and the next
// session's loader reads back): three 32-bit numbers, then the data. The
// layout is shared with the kernel.

#include <system/defs.h>

struct syslog_ring_buffer_header {
	int32	first;		// offset of the oldest byte in the data
	int32	in;			// bytes stored
	int32	size;		// capacity of the data
};

#define SYSLOG_RING_HEADER_SIZE 12

static_assert(sizeof(syslog_ring_buffer_header) == SYSLOG_RING_HEADER_SIZE,
	"the ring buffer header is 12 bytes");

#endif
