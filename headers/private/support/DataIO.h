#ifndef KELVO_SUPPORT_DATA_IO_H
#define KELVO_SUPPORT_DATA_IO_H

// Byte streams: a sequential one, and one that is read and written at
// positions. Read and write operations give the number of bytes moved or a
// negative status.

#include <unistd.h>

#include <system/defs.h>

class BDataIO {
public:
	virtual ~BDataIO();

	// STATUS_NOT_SUPPORTED unless a stream offers them.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
	virtual status_code Flush();

	// Writes until everything is written; a write that accepts nothing
	// gives STATUS_PARTIAL_WRITE. The bytes written so far are stored in
	// written when it is given.
	status_code WriteExactly(const void* buffer, size_t size,
		size_t* written = NULL);
};


class BPositionIO : public BDataIO {
public:
	// At Position(), which moves on by what was transferred.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer,
		size_t size) = 0;

	// The new position or a negative status.
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;

	virtual status_code SetSize(off_t size);
	virtual status_code GetSize(off_t* size);

	// Reads until the request is filled; a read that gives nothing yields
	// STATUS_PARTIAL_READ. The bytes read so far are stored in read when it
	// is given.
	status_code ReadAtExactly(off_t position, void* buffer, size_t size,
		size_t* read = NULL);
};

#endif
