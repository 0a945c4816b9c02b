#ifndef MKKPKG_OUTPUT_FILE_H
#define MKKPKG_OUTPUT_FILE_H

// The package being written, buffered, in a file that replaces the target
// only when complete.

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"
#include "replacement_file.h"

class OutputFile {
public:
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

	ReplacementFile fFile;
	uint64_t fSize = 0;
	uint64_t fFlushedSize = 0;
	std::vector<uint8_t> fBuffer;
};

#endif
