#ifndef KELVO_SUPPORT_MEMORY_IO_H
#define KELVO_SUPPORT_MEMORY_IO_H

// A positioned stream over a buffer of the caller, which it does not own.
// The data length starts at the buffer's size and never exceeds it.

#include <support/DataIO.h>

class BMemoryIO : public BPositionIO {
public:
	BMemoryIO(void* buffer, size_t length);
	BMemoryIO(const void* buffer, size_t length);

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	// STATUS_NOT_ALLOWED on a read-only buffer.
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);

	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;

	// Sets the data length, which may not exceed the buffer.
	virtual status_code SetSize(off_t size);

private:
	bool fReadOnly;
	char* fBuffer;
	size_t fLength;
	size_t fBufferCapacity;
	off_t fPosition;
};

#endif
