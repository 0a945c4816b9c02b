// The package file, written through a buffer.

#include "output_file.h"

#include <algorithm>

#include "positioned_io.h"

// Collects appended bytes in fBuffer and writes them to the temporary file in pieces of up to this
// size. Create must come first and Commit last. In between, fSize equals fFlushedSize plus what
// the buffer holds.
static const size_t kBufferSize = 1 << 20;


bool
OutputFile::Create(const std::string& path, Error& error)
{
	if (!fFile.Create(path, "mkkpkg", new_file_mode(), error))
		return false;
	fBuffer.reserve(kBufferSize);
	return true;
}


bool
OutputFile::_Flush(Error& error)
{
	if (!write_exactly(fFile.FileDescriptor(), fBuffer.data(), fBuffer.size(),
			int64_t(fFlushedSize)))
		return error.SetFromErrno(fFile.TemporaryPath(), "cannot write");
	fFlushedSize += fBuffer.size();
	fBuffer.clear();
	return true;
}


bool
OutputFile::Append(const void* data, size_t size, Error& error)
{
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	while (size > 0) {
		// A full buffer is flushed only when more bytes follow, so past this point there is room
		// for at least one and the loop advances.
		if (fBuffer.size() == kBufferSize && !_Flush(error))
			return false;
		size_t part = std::min(size, kBufferSize - fBuffer.size());
		fBuffer.insert(fBuffer.end(), bytes, bytes + part);
		bytes += part;
		size -= part;
		fSize += part;
	}
	return true;
}


bool
OutputFile::WriteAt(uint64_t position, const void* data, size_t size,
	Error& error)
{
	// Bytes at `position` may still be in the buffer; flushed after the write below, they would
	// undo it.
	if (!_Flush(error))
		return false;
	if (!write_exactly(fFile.FileDescriptor(), data, size, int64_t(position)))
		return error.SetFromErrno(fFile.TemporaryPath(), "cannot write");
	return true;
}


bool
OutputFile::Commit(Error& error)
{
	if (!_Flush(error))
		return false;
	return fFile.Commit(error);
}
