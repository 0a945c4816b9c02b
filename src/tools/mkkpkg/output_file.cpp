// A temporary file that becomes the package by rename.

#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static const size_t kBufferSize = 1 << 20;


OutputFile::~OutputFile()
{
	_Discard();
}


void
OutputFile::_Discard()
{
	if (fFD >= 0)
		close(fFD);
	fFD = -1;
	if (!fTemporaryPath.empty())
		unlink(fTemporaryPath.c_str());
	fTemporaryPath.clear();
}


bool
OutputFile::Create(const std::string& path, Error& error)
{
	fPath = path;
	size_t slash = path.rfind('/');
	std::string directory = slash == std::string::npos ? ""
		: path.substr(0, slash + 1);
	std::string name = slash == std::string::npos ? path
		: path.substr(slash + 1);
	std::string pattern = directory + "." + name + ".mkkpkg-XXXXXX";
	fFD = mkstemp(&pattern[0]);
	if (fFD < 0)
		return error.SetFromErrno(path, "cannot create a temporary file");
	fTemporaryPath = pattern;

	// as an ordinary new file would be
	mode_t mask = umask(0);
	umask(mask);
	if (fchmod(fFD, 0666 & ~mask) != 0)
		return error.SetFromErrno(fTemporaryPath, "cannot set its mode");
	fBuffer.reserve(kBufferSize);
	return true;
}


static bool
write_all(int fd, const uint8_t* bytes, size_t size, uint64_t position)
{
	while (size > 0) {
		ssize_t done = pwrite(fd, bytes, size, off_t(position));
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0) {
			if (done == 0)
				errno = EIO;
			return false;
		}
		bytes += done;
		size -= done;
		position += done;
	}
	return true;
}


bool
OutputFile::_Flush(Error& error)
{
	if (!write_all(fFD, fBuffer.data(), fBuffer.size(), fFlushedSize))
		return error.SetFromErrno(fTemporaryPath, "cannot write");
	fFlushedSize += fBuffer.size();
	fBuffer.clear();
	return true;
}


bool
OutputFile::Append(const void* data, size_t size, Error& error)
{
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	while (size > 0) {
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
	if (!_Flush(error))
		return false;
	if (!write_all(fFD, static_cast<const uint8_t*>(data), size, position))
		return error.SetFromErrno(fTemporaryPath, "cannot write");
	return true;
}


bool
OutputFile::Commit(Error& error)
{
	if (!_Flush(error))
		return false;
	if (fsync(fFD) != 0)
		return error.SetFromErrno(fTemporaryPath, "cannot flush");
	int fd = fFD;
	fFD = -1;
	if (close(fd) != 0)
		return error.SetFromErrno(fTemporaryPath, "cannot close");
	if (rename(fTemporaryPath.c_str(), fPath.c_str()) != 0)
		return error.SetFromErrno(fPath, "cannot replace");
	fTemporaryPath.clear();
	return true;
}
