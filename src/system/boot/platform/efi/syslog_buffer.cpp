// The syslog ring buffer's writing side.

#include "syslog_buffer.h"

#include <string.h>


// Keeps the log in a ring where first is the offset of the oldest byte and in the number of bytes
// stored. Creation sets the capacity and must precede writing. Clearing resets only the two
// offsets, leaving the old data bytes in place.
syslog_ring_buffer*
syslog_ring_create(void* memory, size_t size)
{
	if (memory == NULL || size <= SYSLOG_RING_HEADER_SIZE
		|| size - SYSLOG_RING_HEADER_SIZE > (size_t)INT32_MAX) {
		return NULL;
	}
	syslog_ring_buffer* ring = (syslog_ring_buffer*)memory;
	ring->header.size = (int32)(size - SYSLOG_RING_HEADER_SIZE);
	syslog_ring_clear(ring);
	return ring;
}


void
syslog_ring_clear(syslog_ring_buffer* ring)
{
	ring->header.first = 0;
	ring->header.in = 0;
}


size_t
syslog_ring_write(syslog_ring_buffer* ring, const void* data, size_t length)
{
	size_t space = (size_t)(ring->header.size - ring->header.in);
	length = min_c(length, space);
	const uint8* bytes = (const uint8*)data;
	size_t done = 0;
	while (done < length) {
		// With size 10, first 8 and in 0, five bytes go out as 2 at offset 8, then 3 at offset 0.
		size_t position = ((size_t)ring->header.first + ring->header.in) % ring->header.size;
		size_t piece = min_c(length - done, (size_t)ring->header.size - position);
		memcpy(ring->data + position, bytes + done, piece);
		ring->header.in += piece;
		done += piece;
	}
	return done;
}
