// Reading the previous session's syslog ring buffer without consuming it.

#include "syslog_buffer.h"

#include <string.h>

#include <boot/kernel_args.h>


// Gives views of a wrapped log without changing it. The constructor copies the header out and
// takes its values only if they fit the data area; otherwise fReadable stays 0, which makes Peek()
// and GetRuns() return before they use fSize or fData.
SyslogRingBuffer::SyslogRingBuffer(const void* address, size_t dataCapacity)
	:
	fData(NULL),
	fSize(0),
	fFirst(0),
	fReadable(0)
{
	if (address == NULL)
		return;
	syslog_ring_buffer_header header;
	memcpy(&header, address, sizeof(header));
	if (header.size <= 0 || (size_t)header.size > dataCapacity
		|| header.first < 0 || header.first >= header.size
		|| header.in < 0 || header.in > header.size) {
		return;
	}
	fData = (const uint8*)address + sizeof(header);
	fSize = header.size;
	fFirst = header.first;
	fReadable = header.in;
}


SyslogRingBuffer
SyslogRingBuffer::Previous()
{
	return SyslogRingBuffer(gKernelArgs.debug_log.Pointer(),
		gKernelArgs.debug_log_size);
}


size_t
SyslogRingBuffer::Peek(size_t offset, void* target, size_t size) const
{
	if (offset >= fReadable)
		return 0;
	if (size > fReadable - offset)
		size = fReadable - offset;

	// With fSize 100, fFirst 90 and fReadable 30, Peek(5, target, 20) starts at 95, copies 5 bytes
	// up to the end and 15 from the beginning.
	size_t start = (fFirst + offset) % fSize;
	size_t firstPart = size < fSize - start ? size : fSize - start;
	memcpy(target, fData + start, firstPart);
	memcpy((uint8*)target + firstPart, fData, size - firstPart);
	return size;
}


int32
SyslogRingBuffer::GetRuns(iovec runs[2]) const
{
	if (fReadable == 0)
		return 0;
	size_t firstPart = fReadable < fSize - fFirst ? fReadable : fSize - fFirst;
	// The runs point into the ring itself, so nothing is copied.
	runs[0].iov_base = (void*)(fData + fFirst);
	runs[0].iov_len = firstPart;
	if (firstPart == fReadable)
		return 1;
	runs[1].iov_base = (void*)fData;
	runs[1].iov_len = fReadable - firstPart;
	return 2;
}
