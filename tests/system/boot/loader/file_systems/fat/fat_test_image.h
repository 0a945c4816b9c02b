#ifndef KELVO_TEST_FAT_TEST_IMAGE_H
#define KELVO_TEST_FAT_TEST_IMAGE_H

// FAT32 image files of the host as partitions for the file system under
// test, with a disk node that can be made to fail, and the raw bytes of the
// images to check what the file system wrote.

#include <boot/partitions.h>
#include <boot/vfs.h>

#include "file_systems/fat/directory.h"
#include "file_systems/fat/volume.h"

// An image file of the host as a device. Reads can be patched or made to
// fail over a range; the n-th write (counted from 1), and optionally every
// one after it, fails with STATUS_IO_ERROR without reaching the file.
class TestDisk : public Node {
public:
	TestDisk(int hostFd);
	virtual ~TestDisk();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual off_t Size() const;

	// The bytes reads give at offset instead of the file's (up to 8).
	void Patch(off_t offset, const void* data, size_t size);
	void PatchU8(off_t offset, uint8 value) { Patch(offset, &value, 1); }
	void PatchU16(off_t offset, uint16 value) { Patch(offset, &value, 2); }
	void PatchU32(off_t offset, uint32 value) { Patch(offset, &value, 4); }
	void FailReads(off_t offset, size_t size);
	void FailWrite(int32 number, bool andAfter);
	// The write that takes the bytes written past the budget reaches the
	// file only up to it and fails, as a device failing mid-write; with
	// andAfter every later write fails too.
	void FailWriteAfterBytes(off_t budget, bool andAfter);

	int32 Reads() const { return fReads; }
	int32 Writes() const { return fWrites; }
	int32 FailedWrites() const { return fFailedWrites; }

private:
	struct patch {
		off_t offset;
		size_t size;
		uint8 data[16];
	};

	int fHostFd;
	patch fPatches[8];
	int32 fPatchCount;
	off_t fFailReadStart;
	off_t fFailReadEnd;
	int32 fReads;
	int32 fWrites;
	int32 fFailedWrites;
	int32 fFailWrite;
	bool fFailAfter;
	off_t fWriteBudget;		// -1: none
	bool fBudgetSpent;
};

// An image as a partition of its own (offset 0), mounted on demand.
class TestImage {
public:
	TestImage(const char* path, uint32 blockSize = 512);
	~TestImage();

	bool IsOpen() const { return fPartition != NULL; }
	TestDisk& Disk() { return *fDisk; }
	boot::Partition* Partition() { return fPartition; }

	// Null when the volume refuses to mount.
	FATFS::Volume* Mount();
	FATFS::Directory* Root();
	// With a reference for the caller; null when the path leads nowhere.
	Node* Find(const char* path);

private:
	TestDisk* fDisk;
	boot::Partition* fPartition;
	FATFS::Volume* fVolume;
};

// The fields of a boot sector, read as the FAT32 layout defines them.
struct Geometry {
	uint32 bytesPerSector;
	uint32 sectorsPerCluster;
	uint32 reservedSectors;
	uint32 fatCount;
	uint32 sectorsPerFat;
	uint32 totalSectors;
	uint32 rootCluster;
	uint32 fsInfoSector;
	uint32 dataStart;
	uint32 totalClusters;

	uint32 ClusterSize() const { return bytesPerSector * sectorsPerCluster; }
	off_t FatEntry(uint32 fat, uint32 cluster) const;
	off_t ClusterOffset(uint32 cluster) const;
	off_t FreeCountOffset() const;
	off_t NextFreeOffset() const { return FreeCountOffset() + 4; }
};

bool read_geometry(const char* image, Geometry& geometry);

// Raw access to host files; false (or -1) on failure.
bool read_bytes(const char* path, off_t offset, void* buffer, size_t size);
bool write_bytes(const char* path, off_t offset, const void* data,
	size_t size);
uint32 read_u32(const char* path, off_t offset);
ssize_t read_host_file(const char* path, uint8* buffer, size_t capacity);
// Copies an image, leaving the blocks of zeros unwritten.
bool copy_image(const char* from, const char* to);

// The first free cluster of FAT copy 0, searched from 2.
uint32 first_free_cluster(const char* image, const Geometry& geometry);

// The bytes of the file at path of the image as the mounted volume reads
// them; -1 when the file cannot be opened or read.
ssize_t read_volume_file(TestImage& image, const char* path, uint8* buffer,
	size_t capacity);

// The debug log written since construction.
class LogSince {
public:
	LogSince();
	bool Has(const char* text) const;

private:
	size_t fStart;
};

#endif
