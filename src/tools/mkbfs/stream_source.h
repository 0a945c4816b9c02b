#ifndef MKBFS_STREAM_SOURCE_H
#define MKBFS_STREAM_SOURCE_H

// Where the bytes of a data stream come from while it is written: memory
// (a directory's tree, a long link's text) or a file of the source tree.

#include <cstddef>
#include <cstdint>
#include <string>

#include "error.h"

class StreamSource {
public:
	virtual ~StreamSource() = default;
	// The next `length` bytes.
	virtual bool Read(uint8_t* buffer, size_t length, Error& error) = 0;
	// After the last Read: the source held nothing more.
	virtual bool CheckEnd(Error& error) = 0;
};


class MemorySource : public StreamSource {
public:
	explicit MemorySource(const void* data);

	bool Read(uint8_t* buffer, size_t length, Error& error) override;
	bool CheckEnd(Error& error) override;

private:
	const uint8_t* fData;
};


// A file of the source tree, which must still have the size it had when
// the tree was read.
class FileSource : public StreamSource {
public:
	explicit FileSource(const std::string& path);
	~FileSource() override;
	FileSource(const FileSource&) = delete;
	FileSource& operator=(const FileSource&) = delete;

	bool Open(Error& error);
	bool Read(uint8_t* buffer, size_t length, Error& error) override;
	bool CheckEnd(Error& error) override;

private:
	std::string fPath;
	int fFD;
	int64_t fPosition;
};

#endif
