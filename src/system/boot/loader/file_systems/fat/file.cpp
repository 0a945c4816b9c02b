// Regular files of a FAT volume.

#include "file.h"

#include <sys/stat.h>

#include "directory.h"
#include "volume.h"

namespace FATFS {

// Serves a regular file as a node by handing reads, writes and map requests to its stream, which
// holds the current first cluster and size. The directory entry on disk repeats those two values,
// so a write that changes either one also rewrites the entry. If that fails, the stream's growth
// is undone.
File::File(Volume& volume, off_t dirEntryOffset, uint32 cluster, off_t size,
	const char* name)
	:
	fVolume(volume),
	fStream(volume, cluster, size, name),
	fDirEntryOffset(dirEntryOffset)
{
}


status_code
File::Open(void** cookie, int mode)
{
	// Refuses a nonempty file with an invalid first cluster, but does not walk the chain.
	status_code status = fStream.InitCheck();
	if (status != STATUS_OK)
		return status;
	return Node::Open(cookie, mode);
}


ssize_t
File::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	size_t length = bufferSize;
	status_code status = fStream.ReadAt(pos, buffer, &length);
	if (status != STATUS_OK)
		return status;
	return length;
}


ssize_t
File::WriteAt(void* cookie, off_t pos, const void* buffer, size_t bufferSize)
{
	uint32 firstCluster = fStream.FirstCluster();
	off_t size = fStream.Size();
	// Zero cannot be the marker: it is the chain length of a file that had no clusters.
	const uint32 kNotGrown = 0xffffffff;
	uint32 chainLength = kNotGrown;

	size_t length = bufferSize;
	status_code status = fStream.WriteAt(pos, buffer, &length, NULL,
		&chainLength);
	if (status != STATUS_OK)
		return status;
	if (fStream.Size() <= size && fStream.FirstCluster() == firstCluster)
		return length;

	status = Directory::UpdateDirEntry(fVolume, fDirEntryOffset,
		fStream.FirstCluster(), fStream.Size());
	if (status != STATUS_OK) {
		// For such a file, TruncateChain(0) also resets the first cluster to 0.
		if (chainLength != kNotGrown)
			fStream.TruncateChain(chainLength);
		fStream.SetSize(size);
		return status;
	}
	return length;
}


status_code
File::GetName(char* nameBuffer, size_t bufferSize) const
{
	fStream.GetName(nameBuffer, bufferSize);
	return STATUS_OK;
}


status_code
File::GetFileMap(file_map_run* runs, int32* count)
{
	// On entry count is the capacity of runs, on success the number filled; too small a capacity
	// gives STATUS_ERROR.
	return fStream.GetFileMap(runs, count);
}


int32
File::Type() const
{
	return S_IFREG;
}


off_t
File::Size() const
{
	return fStream.Size();
}


ino_t
File::Inode() const
{
	return inode_for_cluster(fStream.FirstCluster());
}

}	// namespace FATFS
