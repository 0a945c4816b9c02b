#ifndef KELVO_SUPPORT_FD_IO_H
#define KELVO_SUPPORT_FD_IO_H

// A positioned stream over a descriptor of the loader's VFS. A failing call
// gives the status it left in errno.

#include <support/DataIO.h>

class BFdIO : public BPositionIO {
public:
	BFdIO();
	// With keepFD the stream closes the descriptor when it is unset or the
	// stream is destroyed.
	BFdIO(int fd, bool keepFD);
	virtual ~BFdIO();

	void SetTo(int fd, bool keepFD);
	void Unset();

	int FD() const { return fFD; }

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);

	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;

	virtual status_code SetSize(off_t size);
	virtual status_code GetSize(off_t* size);

private:
	int fFD;
	bool fOwnsFD;
};

#endif
