#ifndef KELVO_HOST_FILE_H
#define KELVO_HOST_FILE_H

// A file of the host as a VFS node, so that the loader's own code paths can
// read disk images and settings files: reads, and writes when allowed, go
// to the host file at their position, in any size.

#include <boot/vfs.h>

// The status for a negative Linux error number.
status_code host_error_to_status(int64 error);


class HostFileNode : public Node {
public:
	// Takes over the host descriptor; the node closes it. The path is
	// copied (Path() is null when memory ran out).
	HostFileNode(int hostFd, const char* path, bool writable);
	virtual ~HostFileNode();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	// STATUS_READ_ONLY unless the node was made writable.
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual uint32 BlockSize() const { return fBlockSize; }

	// A disk image of sectors larger than 512 bytes (--block-size).
	void SetBlockSize(uint32 blockSize) { fBlockSize = blockSize; }

	// the path the file was opened by, whole
	const char* Path() const { return fPath; }

private:
	// Repeats short transfers until the size is done or the file ends; a
	// failure after some bytes reports those bytes.
	template<typename Operation>
	ssize_t _Transfer(off_t pos, void* buffer, size_t size, Operation operation)
	{
		if (pos < 0)
			return STATUS_INVALID_ARGUMENT;
		size_t done = 0;
		while (done < size) {
			ssize_t bytes = operation(fHostFd, (uint8*)buffer + done,
				size - done, pos + done);
			if (bytes < 0)
				return done > 0 ? (ssize_t)done : host_error_to_status(bytes);
			if (bytes == 0)
				break;
			done += bytes;
		}
		return done;
	}

	int fHostFd;
	bool fWritable;
	char* fPath;
	uint32 fBlockSize;
};

// Opens the host file at path (read-write when writable) as a node named
// after the path; the node comes with the caller's reference.
status_code host_file_open(const char* path, bool writable,
	HostFileNode** _node);


#endif
