// Putting a planned volume on disk.

#include "volume_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "file_io.h"
#include "inode.h"
#include "stream_source.h"

// Writes a finished VolumePlan into an image: the superblock first, then each inode's block
// followed by its run arrays and contents. VolumeOutput turns block numbers of the volume into
// byte positions in the image, and write_stream pulls the contents from a StreamSource, so files,
// link texts and directory trees take the same path. The first failure stops the writing and
// leaves what was already written in place.
static const size_t kCopyChunk = 1 << 20;


// fName is a reference, so the caller's string must outlive this object.
struct VolumeOutput {
	int fFD;
	int64_t fOffset;
	uint32_t fBlockSize;
	uint32_t fAGShift;
	const std::string& fName;

	int64_t Block(const BFS::block_run& run) const
	{
		return block_run_first_block(run, fAGShift);
	}

	bool Write(int64_t block, const void* data, size_t length,
		Error& error) const
	{
		return write_exactly(fFD, data, length,
				fOffset + block * int64_t(fBlockSize))
			|| error.SetFromErrno(fName, "cannot write");
	}
};


static bool
write_run_array(const VolumeOutput& output, const RunArray& array,
	Error& error)
{
	// Sized to fill all blocks of the array's run; the elements after the copied entries keep
	// their initial value and are written too.
	std::vector<BFS::block_run> blocks(size_t(array.fLocation.length)
		* output.fBlockSize / sizeof(BFS::block_run));
	std::copy(array.fEntries.begin(), array.fEntries.end(), blocks.begin());
	return output.Write(output.Block(array.fLocation),
		blocks.data(), blocks.size() * sizeof(BFS::block_run), error);
}


static bool
write_stream(const VolumeOutput& output, const StreamLayout& layout,
	StreamSource& source, Error& error)
{
	for (const RunArray& array : layout.fArrays) {
		if (!write_run_array(output, array, error))
			return false;
	}

	std::vector<uint8_t> chunk;
	int64_t left = layout.fStream.size;
	for (const BFS::block_run& extent : layout.fExtents) {
		int64_t block = output.Block(extent);
		// The extents may have more room than the stream has bytes. A stream of 5000 bytes in 3
		// blocks of 2048 writes 5000 of 6144 bytes; the rest relies on the image already reading
		// as zeros.
		int64_t inExtent = std::min<int64_t>(left,
			int64_t(extent.length) * output.fBlockSize);
		left -= inExtent;
		// whole chunks of blocks, the last one possibly ending mid-block
		while (inExtent > 0) {
			size_t length = size_t(std::min<int64_t>(inExtent, kCopyChunk));
			chunk.resize(length);
			if (!source.Read(chunk.data(), length, error)
				|| !output.Write(block, chunk.data(), length, error))
				return false;
			// kCopyChunk is a multiple of every supported block size, so the division is exact
			// except for a stream's last chunk, after which `block` is not used again.
			block += length / output.fBlockSize;
			inExtent -= length;
		}
	}
	// Catches a file that has grown since its size was planned.
	return source.CheckEnd(error);
}


static bool
write_inode(const VolumeOutput& output, const PlannedInode& inode,
	Error& error)
{
	std::vector<uint8_t> block = inode_block(inode.fInode, inode.fName);
	if (!output.Write(output.Block(inode.fInode.inode_num),
			block.data(), block.size(), error))
		return false;
	if (!inode.fHasStream)
		return true;

	const SourceEntry& source = *inode.fSource;
	if (source.fKind == SourceEntry::kFile) {
		FileSource file(source.fPath);
		return file.Open(error)
			&& write_stream(output, inode.fStream, file, error);
	}
	// Only pointers are passed: the bytes belong to the source tree and to the plan, so both must
	// still exist while writing.
	MemorySource memory(source.fKind == SourceEntry::kSymlink
		? static_cast<const void*>(source.fLinkTarget.data())
		: inode.fTreeFile.data());
	return write_stream(output, inode.fStream, memory, error);
}


bool
volume_write(const VolumePlan& plan, int fd, int64_t offset,
	const std::string& imageName, Error& error)
{
	const BFS::bfs_super_block& superBlock = plan.SuperBlock();
	VolumeOutput output{fd, offset, plan.BlockSize(),
		uint32_t(superBlock.ag_shift), imageName};
	if (!write_exactly(fd, &superBlock, sizeof(superBlock),
			offset + BFS::kSuperBlockOffset))
		return error.SetFromErrno(imageName, "cannot write");
	for (const PlannedInode& inode : plan.Inodes()) {
		if (!write_inode(output, inode, error))
			return false;
	}
	return true;
}
