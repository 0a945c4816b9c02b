#ifndef MKKPKG_OUTPUT_FILE_H
#define MKKPKG_OUTPUT_FILE_H

// The package being written. It is written under a temporary name in the
// target's own directory and renamed over the target only when complete,
// so that a refusal or a failure half-way leaves the target as it was
// (absent, or the old file).

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

class OutputFile {
public:
	OutputFile() = default;
	OutputFile(const OutputFile&) = delete;
	OutputFile& operator=(const OutputFile&) = delete;
	// Removes the temporary file unless Commit succeeded.
	~OutputFile();

	bool Create(const std::string& path, Error& error);

	// Appends at the end; buffered.
	bool Append(const void* data, size_t size, Error& error);
	uint64_t Size() const { return fSize; }
	// Overwrites bytes already appended.
	bool WriteAt(uint64_t position, const void* data, size_t size,
		Error& error);

	// Writes what is buffered, flushes the file and renames it to the
	// target's name.
	bool Commit(Error& error);

private:
	bool _Flush(Error& error);
	void _Discard();

	std::string fPath;
	std::string fTemporaryPath;
	int fFD = -1;
	uint64_t fSize = 0;
	uint64_t fFlushedSize = 0;
	std::vector<uint8_t> fBuffer;
};

#endif
