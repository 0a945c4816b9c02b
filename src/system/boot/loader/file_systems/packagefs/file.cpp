// A regular file of a mounted package: its data is read through a data
// reader over the volume's heap reader (or the entry's inline bytes).

#include "vfs_nodes.h"

#include <fcntl.h>

#include <package/kpkg/PackageDataReader.h>

namespace PackageFS {

using BPackageKit::BKPKG::BAbstractBufferedDataReader;
using BPackageKit::BKPKG::BPackageDataReaderFactory;

namespace {

BAbstractBufferedDataReader*
create_data_reader(PackageFile* file)
{
	BAbstractBufferedDataReader* reader = NULL;
	BPackageDataReaderFactory().CreatePackageDataReader(
		file->Volume()->FileDataHeap(), file->Data(), reader);
	return reader;
}

}	// namespace


status_code
File::Open(void** cookie, int mode)
{
	if ((mode & O_WRONLY) != 0)
		return STATUS_NOT_ALLOWED;
	return _OpenWithCookie(cookie, mode, create_data_reader(fNode));
}


status_code
File::Close(void* cookie)
{
	return _CloseWithCookie((BAbstractBufferedDataReader*)cookie);
}


// Callers that read without opening (a null cookie) get a reader for the
// one call.
ssize_t
File::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	uint64 size = fNode->Data().Size();
	if ((uint64)pos > size)
		return STATUS_INVALID_ARGUMENT;
	if (bufferSize > size - (uint64)pos)
		bufferSize = size - (uint64)pos;
	if (bufferSize == 0)
		return 0;

	BAbstractBufferedDataReader* reader
		= (BAbstractBufferedDataReader*)cookie;
	if (reader == NULL && (reader = create_data_reader(fNode)) == NULL)
		return STATUS_NO_MEMORY;
	status_code status = reader->ReadData(pos, buffer, bufferSize);
	if (cookie == NULL)
		delete reader;
	return status != STATUS_OK ? status : (ssize_t)bufferSize;
}


ssize_t
File::WriteAt(void* cookie, off_t pos, const void* buffer, size_t bufferSize)
{
	return STATUS_READ_ONLY;
}


off_t
File::Size() const
{
	return fNode->Data().Size();
}

}	// namespace PackageFS
