#ifndef MKBFS_IMAGE_FILE_H
#define MKBFS_IMAGE_FILE_H

// The output image. It is written under a temporary name in the image's own
// directory and renamed over IMAGE only when complete, so that a refusal or
// a failure half-way leaves IMAGE as it was (absent, or the old file).

#include <cstdint>
#include <string>

#include "error.h"
#include "replacement_file.h"

class ImageFile {
public:
	// A new image of `size` bytes, all zero.
	bool CreateNew(const std::string& path, int64_t size, Error& error);
	// A copy of the existing image `path` in which the `size` bytes at
	// `offset` read as zeros. Refused when they do not lie inside the image.
	bool CreateCopy(const std::string& path, int64_t offset, int64_t size,
		Error& error);

	int FileDescriptor() const { return fFile.FileDescriptor(); }

	// Flushes the temporary file and renames it to the image's name.
	bool Commit(Error& error) { return fFile.Commit(error); }

private:
	bool _CreateTemporary(const std::string& path, mode_t mode, int64_t size,
		Error& error);
	bool _CopyRange(int source, int64_t from, int64_t to, Error& error);

	ReplacementFile fFile;
};

#endif
