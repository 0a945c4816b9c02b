// FAT32 image files of the host as partitions, and their raw bytes.

#include "fat_test_image.h"

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include <boot/platform.h>
#include <generic/debug_log.h>
#include <host/process.h>

#include "heap_setup.h"
#include "test.h"

// Linux's error number for an offset beyond the file's last data.
static const off_t kENXIO = 6;


// Takes hostFd over; the destructor closes it. The start values mean "no failures": writes are
// counted from 1, so fFailWrite 0 matches none of them, and a fail range that ends at -1 lies
// below each position a read may have.
TestDisk::TestDisk(int hostFd)
	:
	fHostFd(hostFd),
	fPatchCount(0),
	fFailReadStart(-1),
	fFailReadEnd(-1),
	fReads(0),
	fWrites(0),
	fFailedWrites(0),
	fFailWrite(0),
	fFailAfter(false),
	fWriteBudget(-1),
	fBudgetSpent(false)
{
}


TestDisk::~TestDisk()
{
	host_close(fHostFd);
}


ssize_t
TestDisk::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	fReads++;
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	// Half-open ranges overlap when each starts before the other ends. After FailReads(1024, 512)
	// a read of 512 bytes at 512 still succeeds, while one of 513 bytes there fails.
	if (pos < fFailReadEnd && pos + (off_t)bufferSize > fFailReadStart)
		return STATUS_IO_ERROR;
	ssize_t bytesRead = host_pread(fHostFd, buffer, bufferSize, pos);
	if (bytesRead < 0)
		return STATUS_IO_ERROR;

	// Patches change what is read and leave the host file as it is. They are laid on in the order
	// they were added, so the later one wins where two overlap. Bytes of a patch before pos, or
	// beyond what the file gave, are left out.
	for (int32 i = 0; i < fPatchCount; i++) {
		const patch& patch = fPatches[i];
		for (size_t j = 0; j < patch.size; j++) {
			off_t at = patch.offset + j - pos;
			if (at >= 0 && at < bytesRead)
				((uint8*)buffer)[at] = patch.data[j];
		}
	}
	return bytesRead;
}


ssize_t
TestDisk::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	// Counted before the checks below, so failed writes have a number too and FailWrite(n) means
	// the n-th call since construction.
	fWrites++;
	if (fFailWrite > 0
		&& (fWrites == fFailWrite || (fFailAfter && fWrites > fFailWrite))) {
		fFailedWrites++;
		return STATUS_IO_ERROR;
	}
	if (fWriteBudget >= 0) {
		if (fBudgetSpent && fFailAfter) {
			fFailedWrites++;
			return STATUS_IO_ERROR;
		}
		// With a budget of 700, a first write of 512 leaves 188; a second one of 512 puts 188
		// bytes into the file and fails. A write that takes the budget exactly succeeds. Once the
		// budget is spent, later writes go through whole unless fFailAfter is set.
		if (!fBudgetSpent && (off_t)bufferSize > fWriteBudget) {
			host_pwrite(fHostFd, buffer, fWriteBudget, pos);
			fBudgetSpent = true;
			fFailedWrites++;
			return STATUS_IO_ERROR;
		}
		if (!fBudgetSpent)
			fWriteBudget -= bufferSize;
	}
	ssize_t written = host_pwrite(fHostFd, buffer, bufferSize, pos);
	return written < 0 ? STATUS_IO_ERROR : written;
}


off_t
TestDisk::Size() const
{
	int64 size = host_file_size(fHostFd);
	return size >= 0 ? size : 0;
}


void
TestDisk::Patch(off_t offset, const void* data, size_t size)
{
	// A patch that does not fit fails the test, since a case that ran without its edit could pass
	// for the wrong reason.
	if (fPatchCount == 8 || size > sizeof(fPatches[0].data)) {
		test_fail(__FILE__, __LINE__, "too many or too large patches");
		return;
	}
	patch& patch = fPatches[fPatchCount++];
	patch.offset = offset;
	patch.size = size;
	memcpy(patch.data, data, size);
}


void
TestDisk::FailReads(off_t offset, size_t size)
{
	// There is one range; a second call replaces the first.
	fFailReadStart = offset;
	fFailReadEnd = offset + size;
}


void
TestDisk::FailWrite(int32 number, bool andAfter)
{
	// fFailAfter also belongs to FailWriteAfterBytes(), so the later of the two calls decides it
	// for both.
	fFailWrite = number;
	fFailAfter = andAfter;
}


void
TestDisk::FailWriteAfterBytes(off_t budget, bool andAfter)
{
	fWriteBudget = budget;
	fBudgetSpent = false;
	fFailAfter = andAfter;
}


// When the image cannot be opened the three pointers stay null. IsOpen() tells, and has to be
// asked before Disk() is used, which dereferences fDisk.
TestImage::TestImage(const char* path, uint32 blockSize)
	:
	fDisk(NULL),
	fPartition(NULL),
	fVolume(NULL)
{
	ensure_heap();
	int hostFd = host_open(path, HOST_O_RDWR, 0);
	if (hostFd < 0) {
		test_fail(__FILE__, __LINE__, "cannot open the fixture %s (the tests "
			"run in the directory fat_volume_test.sh makes)", path);
		return;
	}
	fDisk = new(std::nothrow) TestDisk(hostFd);
	int fd = open_node(fDisk, O_RDWR);
	fPartition = new(std::nothrow) boot::Partition(fd);
	close(fd);
	fPartition->block_size = blockSize;
	fPartition->size = fPartition->Size();
}


TestImage::~TestImage()
{
	// The volume works on the partition and the partition on the disk node, so they go in that
	// order. The node is reference counted and is released, not deleted.
	delete fVolume;
	delete fPartition;
	if (fDisk != NULL)
		fDisk->Release();
}


FATFS::Volume*
TestImage::Mount()
{
	if (fPartition == NULL)
		return NULL;
	// Every call mounts anew, which also drops the blocks the earlier volume kept. Pointers to
	// that volume or its root must not be used afterwards.
	delete fVolume;
	fVolume = new(std::nothrow) FATFS::Volume(fPartition);
	return fVolume->InitCheck() == STATUS_OK ? fVolume : NULL;
}


FATFS::Directory*
TestImage::Root()
{
	if (fVolume == NULL && Mount() == NULL)
		return NULL;
	// No reference is added for the caller; one that will release the directory acquires it first,
	// as find_entry_at() does.
	return fVolume->Root();
}


Node*
TestImage::Find(const char* path)
{
	FATFS::Directory* root = Root();
	Node* node;
	if (root == NULL || get_node_for_path(root, path, &node) != STATUS_OK)
		return NULL;
	return node;
}


static uint16
u16_at(const uint8* data, uint32 offset)
{
	// Little-endian, and << binds tighter than |: the bytes 55 aa give 0xaa55.
	return data[offset] | data[offset + 1] << 8;
}


static uint32
u32_at(const uint8* data, uint32 offset)
{
	return u16_at(data, offset) | (uint32)u16_at(data, offset + 2) << 16;
}


bool
read_geometry(const char* image, Geometry& geometry)
{
	uint8 sector[512];
	if (!read_bytes(image, 0, sector, sizeof(sector)))
		return false;
	geometry.bytesPerSector = u16_at(sector, 11);
	geometry.sectorsPerCluster = sector[13];
	geometry.reservedSectors = u16_at(sector, 14);
	geometry.fatCount = sector[16];
	geometry.totalSectors = u32_at(sector, 32);
	geometry.sectorsPerFat = u32_at(sector, 36);
	geometry.rootCluster = u32_at(sector, 44);
	geometry.fsInfoSector = u16_at(sector, 48);
	// The data follow the reserved sectors and the FAT copies. With 32 reserved sectors and two
	// FATs of 500 sectors they start at sector 1032.
	geometry.dataStart = geometry.reservedSectors
		+ geometry.fatCount * geometry.sectorsPerFat;
	geometry.totalClusters = (geometry.totalSectors - geometry.dataStart)
		/ geometry.sectorsPerCluster;
	return true;
}


off_t
Geometry::FatEntry(uint32 fat, uint32 cluster) const
{
	// An entry takes four bytes: with 32 reserved sectors of 512 bytes, cluster 2 of copy 0 has
	// its entry at 16384 + 8 = 16392. The casts keep the products from being cut to 32 bits.
	return ((off_t)reservedSectors + (off_t)fat * sectorsPerFat)
		* bytesPerSector + 4 * (off_t)cluster;
}


off_t
Geometry::ClusterOffset(uint32 cluster) const
{
	// Clusters are numbered from 2, so cluster 2 lies at dataStart. Smaller numbers would wrap
	// around in the unsigned subtraction.
	return ((off_t)dataStart + (off_t)(cluster - 2) * sectorsPerCluster)
		* bytesPerSector;
}


off_t
Geometry::FreeCountOffset() const
{
	return (off_t)fsInfoSector * bytesPerSector + 488;
}


bool
read_bytes(const char* path, off_t offset, void* buffer, size_t size)
{
	int fd = host_open(path, HOST_O_RDONLY, 0);
	if (fd < 0)
		return false;
	ssize_t bytesRead = host_pread(fd, buffer, size, offset);
	host_close(fd);
	// A short read counts as a failure, so callers never compare a buffer that is only partly
	// filled.
	return bytesRead == (ssize_t)size;
}


bool
write_bytes(const char* path, off_t offset, const void* data, size_t size)
{
	int fd = host_open(path, HOST_O_RDWR, 0);
	if (fd < 0)
		return false;
	ssize_t written = host_pwrite(fd, data, size, offset);
	host_close(fd);
	return written == (ssize_t)size;
}


uint32
read_u32(const char* path, off_t offset)
{
	// The bytes are taken in the host's order, so a little-endian host is needed for the values to
	// be those of the FAT.
	uint32 value = 0;
	if (!read_bytes(path, offset, &value, sizeof(value)))
		test_fail(__FILE__, __LINE__, "cannot read %s", path);
	return value;
}


ssize_t
read_host_file(const char* path, uint8* buffer, size_t capacity)
{
	int fd = host_open(path, HOST_O_RDONLY, 0);
	if (fd < 0)
		return -1;
	size_t size = 0;
	// Stops at the capacity, the end of the file or an error. A longer file gives its first
	// capacity bytes.
	while (size < capacity) {
		ssize_t bytesRead = host_read(fd, buffer + size, capacity - size);
		if (bytesRead <= 0)
			break;
		size += bytesRead;
	}
	host_close(fd);
	return size;
}


// The bytes from offset to end, but the chunks of zeros among them.
static bool
copy_range(int source, int target, off_t offset, off_t end)
{
	static uint8 sChunk[64 * 1024];
	static const uint8 sZeros[64 * 1024] = {};
	while (offset < end) {
		size_t size = min_c((off_t)sizeof(sChunk), end - offset);
		ssize_t bytesRead = host_pread(source, sChunk, size, offset);
		if (bytesRead <= 0)
			return false;
		// Chunks of zeros are skipped: copy_image() truncated the target, so what is not written
		// there reads as zeros.
		if (memcmp(sChunk, sZeros, bytesRead) != 0
			&& host_pwrite(target, sChunk, bytesRead, offset) != bytesRead) {
			return false;
		}
		offset += bytesRead;
	}
	return true;
}


// Only the stretches the host file system holds data for are read, so
// that copies of large sparse images are quick; one without that knowledge
// is read whole.
bool
copy_image(const char* from, const char* to)
{
	int source = host_open(from, HOST_O_RDONLY, 0);
	int target = host_open(to, HOST_O_WRONLY | HOST_O_CREAT | HOST_O_TRUNC,
		0644);
	off_t size = source >= 0 ? host_file_size(source) : -1;
	bool ok = source >= 0 && target >= 0 && size >= 0;
	for (off_t offset = 0; ok && offset < size;) {
		off_t data = host_lseek(source, offset, HOST_SEEK_DATA);
		off_t hole = data >= 0 ? host_lseek(source, data, HOST_SEEK_HOLE) : -1;
		// -kENXIO says that only a hole follows offset, and the loop ends below. Other errors mean
		// that the host knows no data map, and the rest is copied as one stretch.
		if (data < 0 && data != -kENXIO) {
			// no data map: everything from offset on
			data = offset;
			hole = size;
		}
		if (data < 0)
			break;
		if (hole < data)
			hole = size;
		ok = copy_range(source, target, data, min_c(hole, size));
		offset = hole;
	}
	// the last byte gives the copy its size
	if (ok && size > 0 && host_file_size(target) < size)
		ok = host_pwrite(target, "", 1, size - 1) == 1;
	if (source >= 0)
		host_close(source);
	if (target >= 0)
		host_close(target);
	if (!ok)
		test_fail(__FILE__, __LINE__, "cannot copy %s to %s", from, to);
	return ok;
}


uint32
first_free_cluster(const char* image, const Geometry& geometry)
{
	// The highest cluster number is totalClusters + 1, as numbering starts at 2. 0 is never a
	// cluster of the data and serves as "none".
	for (uint32 cluster = 2; cluster <= geometry.totalClusters + 1; cluster++) {
		if (read_u32(image, geometry.FatEntry(0, cluster)) == 0)
			return cluster;
	}
	return 0;
}


ssize_t
read_volume_file(TestImage& image, const char* path, uint8* buffer,
	size_t capacity)
{
	Node* node = image.Find(path);
	if (node == NULL)
		return -1;
	// One read from the start, so a file longer than capacity gives its first part. A negative
	// status of ReadAt() is passed on as it is.
	ssize_t size = node->ReadAt(NULL, 0, buffer, capacity);
	node->Release();
	return size;
}


LogSince::LogSince()
	:
	fStart(debug_log_position())
{
}


bool
LogSince::Has(const char* text) const
{
	// The search starts at the position noted at construction, so a message an earlier case logged
	// does not count.
	return strstr(platform_debug_get_log_buffer(NULL) + fStart, text) != NULL;
}
