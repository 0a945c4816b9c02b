#ifndef KELVO_FUZZ_MEMORY_INPUT_H
#define KELVO_FUZZ_MEMORY_INPUT_H

// The input as a disk of the loader's VFS, for the readers that take a
// descriptor. A volume states its own size, and the fuzzer's inputs are
// far smaller than any FAT32 volume: the disk can be given a size beyond
// the input, and reads there see zeros, as on a freshly made volume.

#include <boot/partitions.h>
#include <boot/vfs.h>

class MemoryInput {
public:
	MemoryInput(const uint8* data, size_t size, off_t diskSize = 0);
	~MemoryInput();

	// a read-only descriptor on the disk; negative when none could be had
	int FD() const { return fFD; }
	off_t DiskSize() const;
	// The whole disk as the partition scanner makes it (512-byte blocks),
	// for the caller to delete; null when it could not be made.
	boot::Partition* NewPartition() const;

private:
	Node* fDisk;
	int fFD;
};

#endif
