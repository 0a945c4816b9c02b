#ifndef KELVO_TEST_TAR_ARCHIVE_H
#define KELVO_TEST_TAR_ARCHIVE_H

// Archives for the tests of the tar volume: ustar archives written into
// memory, gzip members of stored deflate blocks around them (so that the
// unpacked archive is byte for byte the one written), disk images holding
// a member at some offset, and volumes mounted from such an image through a
// partition, as the scanner mounts them.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <boot/heap.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <file_systems/tarfs/tarfs.h>
#include <generic/allocated_regions.h>
#include <generic/debug_log.h>

#include "memory_tree.h"
#include "test.h"

using TarFS::tar_header;
using TarFS::kTarBlockSize;

static const size_t kAlternativeOffset = 393216;


// #pragma mark - tar


// Writes value as octal digits that fill the field but its last byte, a NUL.
static inline void
write_octal(char* field, size_t length, uint64 value)
{
	field[length - 1] = '\0';
	for (size_t i = length - 1; i-- > 0; value >>= 3)
		field[i] = '0' + (value & 7);
}


static inline void
copy_field(char* field, size_t length, const char* text)
{
	size_t textLength = strlen(text);
	memcpy(field, text, textLength < length ? textLength : length);
}


// The stored checksum: six digits, a NUL and a space, as writers make it.
static inline void
seal_header(tar_header* header)
{
	memset(header->checksum, ' ', sizeof(header->checksum));
	uint32 sum = 0;
	for (size_t i = 0; i < kTarBlockSize; i++)
		sum += ((const uint8*)header)[i];
	write_octal(header->checksum, 7, sum);
}


static inline void
set_size_field(tar_header* header, const char* text)
{
	memset(header->size, 0, sizeof(header->size));
	copy_field(header->size, sizeof(header->size), text);
	seal_header(header);
}


// Appends ustar entries to a buffer; every header is sealed when added, and
// one changed later is sealed again with seal_header().
class TarWriter {
public:
	TarWriter(uint8* buffer, size_t capacity)
		: fBuffer(buffer), fCapacity(capacity), fSize(0) {}

	// A name or link name of 100 characters fills its field without a NUL.
	// Null when the buffer is full.
	tar_header*
	Add(const char* name, char type, const void* data = NULL, size_t size = 0,
		const char* linkname = NULL)
	{
		size_t bytes = (1 + (size + kTarBlockSize - 1) / kTarBlockSize)
			* kTarBlockSize;
		if (bytes > fCapacity - fSize)
			return NULL;
		tar_header* header = (tar_header*)(fBuffer + fSize);
		memset(header, 0, bytes);
		copy_field(header->name, sizeof(header->name), name);
		write_octal(header->mode, sizeof(header->mode), 0644);
		write_octal(header->uid, sizeof(header->uid), 1000);
		write_octal(header->gid, sizeof(header->gid), 1000);
		write_octal(header->size, sizeof(header->size), size);
		write_octal(header->modification_time,
			sizeof(header->modification_time), 0x5f5e1000);
		header->type = type;
		if (linkname != NULL)
			copy_field(header->linkname, sizeof(header->linkname), linkname);
		memcpy(header->magic, "ustar", 6);
		memcpy(header->version, "00", 2);
		copy_field(header->user_name, sizeof(header->user_name), "user");
		copy_field(header->group_name, sizeof(header->group_name), "user");
		if (size > 0)
			memcpy(header + 1, data, size);
		seal_header(header);
		fSize += bytes;
		return header;
	}

	tar_header* AddFile(const char* name, const char* text)
		{ return Add(name, '0', text, strlen(text)); }
	tar_header* AddDirectory(const char* name) { return Add(name, '5'); }
	tar_header* AddLink(const char* name, const char* target)
		{ return Add(name, '2', NULL, 0, target); }

	// The two blocks of zeros that end an archive.
	bool
	End()
	{
		if (2 * kTarBlockSize > fCapacity - fSize)
			return false;
		memset(fBuffer + fSize, 0, 2 * kTarBlockSize);
		fSize += 2 * kTarBlockSize;
		return true;
	}

	uint8* Data() const { return fBuffer; }
	size_t Size() const { return fSize; }
	void SetSize(size_t size) { fSize = size; }

private:
	uint8* fBuffer;
	size_t fCapacity;
	size_t fSize;
};


// #pragma mark - gzip


static const uint8 kGzipHeaderCRC = 0x02;
static const uint8 kGzipExtra = 0x04;
static const uint8 kGzipName = 0x08;
static const uint8 kGzipComment = 0x10;

struct GzipHeaderParts {
	uint8 flags;
	uint16 extraLength;
	const char* name;
	const char* comment;
};


static inline void
put_le(uint8* out, uint32 value, int bytes)
{
	for (int i = 0; i < bytes; i++)
		out[i] = (uint8)(value >> (8 * i));
}


// Writes a gzip header with the optional parts the flags name; returns its
// size.
static inline size_t
write_gzip_header(uint8* out, const GzipHeaderParts& parts)
{
	const uint8 kFixed[10] = { 0x1f, 0x8b, 8, parts.flags, 0, 0, 0, 0, 0, 3 };
	memcpy(out, kFixed, sizeof(kFixed));
	size_t size = sizeof(kFixed);
	if ((parts.flags & kGzipExtra) != 0) {
		put_le(out + size, parts.extraLength, 2);
		memset(out + size + 2, 'x', parts.extraLength);
		size += 2 + parts.extraLength;
	}
	const char* texts[] = { parts.name, parts.comment };
	const uint8 textFlags[] = { kGzipName, kGzipComment };
	for (int i = 0; i < 2; i++) {
		if ((parts.flags & textFlags[i]) == 0)
			continue;
		size_t length = strlen(texts[i]) + 1;
		memcpy(out + size, texts[i], length);
		size += length;
	}
	if ((parts.flags & kGzipHeaderCRC) != 0) {
		put_le(out + size, crc32(0, out, size) & 0xffff, 2);
		size += 2;
	}
	return size;
}


// A gzip member of stored deflate blocks; returns its size, or 0 when it
// does not fit.
static inline size_t
gzip_stored(const uint8* data, size_t size, uint8* out, size_t capacity,
	const GzipHeaderParts& parts = GzipHeaderParts())
{
	const size_t kMaxStored = 65535;
	size_t blocks = size / kMaxStored + 1;
	if (capacity < 1024 + size + blocks * 5 + 8 + parts.extraLength)
		return 0;

	size_t position = write_gzip_header(out, parts);
	size_t done = 0;
	do {
		size_t length = size - done < kMaxStored ? size - done : kMaxStored;
		bool final = done + length == size;
		out[position] = final ? 1 : 0;
		put_le(out + position + 1, length, 2);
		put_le(out + position + 3, ~length & 0xffff, 2);
		memcpy(out + position + 5, data + done, length);
		position += 5 + length;
		done += length;
	} while (done < size);
	put_le(out + position, crc32(0, data, size), 4);
	put_le(out + position + 4, size, 4);
	return position + 8;
}


// A zeroed image with the archive's gzip member at the offset; returns the
// image size (member included), or 0 when it does not fit.
static inline size_t
make_image(const TarWriter& tar, uint8* image, size_t capacity,
	size_t offset = 0, const GzipHeaderParts& parts = GzipHeaderParts())
{
	if (offset >= capacity)
		return 0;
	memset(image, 0, offset);
	size_t size = gzip_stored(tar.Data(), tar.Size(), image + offset,
		capacity - offset, parts);
	return size > 0 ? offset + size : 0;
}


// #pragma mark - mounting


// A partition over bytes in memory, as the scanner makes one for a device.
class MemoryPartition {
public:
	MemoryPartition(const uint8* data, size_t size)
	{
		fDisk = new(std::nothrow) MemoryDisk(data, size, "tar image");
		int fd = open_node(fDisk, O_RDONLY);
		fPartition = new(std::nothrow) boot::Partition(fd);
		fPartition->block_size = 512;
		fPartition->size = fPartition->Size();
		close(fd);
	}

	~MemoryPartition()
	{
		delete fPartition;
		fDisk->Release();
	}

	boot::Partition* Get() const { return fPartition; }

private:
	MemoryDisk* fDisk;
	boot::Partition* fPartition;
};


// A tar volume mounted from an image with the module's mount operation;
// Root() is null when the mount failed.
class MountedImage {
public:
	MountedImage(const uint8* image, size_t size)
		:
		fPartition(image, size),
		fRoot(NULL)
	{
		fStatus = tarfs_get_file_system(fPartition.Get(), &fRoot);
	}

	~MountedImage()
	{
		if (fRoot != NULL)
			fRoot->Release();
	}

	status_code Status() const { return fStatus; }
	Directory* Root() const { return fRoot; }

	// The node at the path below the root, links followed on the way, with
	// a reference for the caller; null when there is none.
	Node*
	Find(const char* path) const
	{
		Node* node;
		if (fRoot == NULL || get_node_for_path(fRoot, path, &node) != STATUS_OK)
			return NULL;
		return node;
	}

private:
	MemoryPartition fPartition;
	Directory* fRoot;
	status_code fStatus;
};


// Runs Init on a fresh volume over the image and returns its status, so
// that tests see the status the mount operation turns into STATUS_ERROR.
static inline status_code
init_status(const uint8* image, size_t size)
{
	MemoryPartition partition(image, size);
	TarFS::Volume* volume = new(std::nothrow) TarFS::Volume;
	status_code status = volume->Init(partition.Get());
	delete volume;
	return status;
}


// #pragma mark - checks


// The reference count of any node.
struct NodeReferences : Node {
	static int32 Of(const Node* node)
	{
		int32 Node::* count = &NodeReferences::fRefCount;
		return node->*count;
	}
};


// The whole contents of a file node; false when a read fails or the size
// is off.
static inline bool
read_all(Node* node, uint8* buffer, size_t capacity)
{
	off_t size = node->Size();
	if (size < 0 || (size_t)size > capacity)
		return false;
	return node->ReadAt(NULL, 0, buffer, capacity) == size;
}


// The names of the directory's entries in listing order, separated by
// commas (a static buffer, valid until the next call).
static inline const char*
list_of(Directory* directory)
{
	static char sList[2048];
	sList[0] = '\0';
	void* cookie;
	if (directory == NULL || directory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return "(cannot open)";
	char name[256];
	while (directory->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK) {
		if (sList[0] != '\0')
			strlcat(sList, ",", sizeof(sList));
		strlcat(sList, name, sizeof(sList));
	}
	directory->Close(cookie);
	return sList;
}


static inline Directory*
as_directory(Node* node)
{
	return node != NULL && S_ISDIR(node->Type()) ? (Directory*)node : NULL;
}


static inline int32
region_count()
{
	int32 count = 0;
	for (allocated_region* region = regions_first(); region != NULL;
			region = region->next) {
		count++;
	}
	return count;
}


// The debug output written from its construction on. The log holds 64 KiB
// for the whole test binary, so a test that reads it must find room left.
class LogMark {
public:
	LogMark() : fMark(debug_log_position()) {}

	bool HasRoom() const { return fMark + 8192 < DEBUG_LOG_MAX_USED; }
	bool Contains(const char* text) const
		{ return strstr(platform_debug_get_log_buffer(NULL) + fMark, text)
			!= NULL; }

private:
	size_t fMark;
};

#endif
