#ifndef KELVO_LOADER_SYSLOG_BUFFER_H
#define KELVO_LOADER_SYSLOG_BUFFER_H

// The syslog ring buffer kept from the previous session, which the kernel
// arguments' debug_log points to: a header of three 32-bit fields (offset
// of the oldest byte, bytes stored, capacity), then the data area of
// debug_log_size bytes. The contents come from the previous session, so a
// header that does not describe a buffer within that area holds nothing
// readable.

#include <sys/uio.h>

#include <boot/syslog_ring_header.h>

class SyslogRingBuffer {
public:
	SyslogRingBuffer(const void* address, size_t dataCapacity);

	// The previous session's buffer as the kernel arguments give it.
	static SyslogRingBuffer Previous();

	size_t Readable() const { return fReadable; }
	// Copies readable bytes from offset on without consuming them; the
	// number copied, 0 at or past the end.
	size_t Peek(size_t offset, void* target, size_t size) const;
	// The readable bytes as at most two runs, in order; the count of runs.
	int32 GetRuns(iovec runs[2]) const;

private:
	const uint8* fData;
	size_t fSize;
	size_t fFirst;
	size_t fReadable;
};

#endif
