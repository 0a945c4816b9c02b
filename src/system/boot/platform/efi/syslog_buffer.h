#ifndef KELVO_EFI_SYSLOG_BUFFER_H
#define KELVO_EFI_SYSLOG_BUFFER_H

// The ring buffer the kernel takes over as the start of its system log.

#include <boot/syslog_ring_header.h>

struct syslog_ring_buffer {
	syslog_ring_buffer_header header;
	uint8	data[];
} KELVO_PACKED;

// An empty ring buffer filling the memory block (a header and at least one
// byte of data), or null when the block is too small or too large for
// 32-bit offsets.
syslog_ring_buffer* syslog_ring_create(void* memory, size_t size);

void syslog_ring_clear(syslog_ring_buffer* ring);

// Appends behind the last byte, wrapping at the end of the data; what does
// not fit any more is dropped (nothing is overwritten). Returns the bytes
// stored.
size_t syslog_ring_write(syslog_ring_buffer* ring, const void* data,
	size_t length);

#endif
