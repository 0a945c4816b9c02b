// Mounting a tar volume: the archive is unpacked, then its headers are
// walked block by block and each entry is added to the tree.

#include "tarfs.h"

#include <fcntl.h>
#include <string.h>

#include <boot/platform.h>

namespace TarFS {

static const char* const kVolumeName = "Boot from CD-ROM";
// the start of the partition, then the second place boot media put it
static const off_t kArchiveOffsets[] = { 0, 393216 };


static bool
is_supported_type(char type)
{
	return type == kTarRegularFile || type == kTarOldRegularFile
		|| type == kTarSymbolicLink || type == kTarDirectory;
}


// A control byte of the archive must not break the log line it goes into.
static char
printable(char character)
{
	return character >= 0x20 && character < 0x7f ? character : '?';
}


static const char*
add_failure_reason(status_code status)
{
	switch (status) {
		case STATUS_ERROR:
			return "a file is in the way of a directory";
		case STATUS_IS_A_DIRECTORY:
			return "a directory is in the way of a file";
		case STATUS_BAD_DATA:
			return "its path names no entry or its link no target";
		default:
			return strerror(status);
	}
}


Volume::Volume()
	:
	Directory(kVolumeName, NULL),
	fRegion(NULL),
	fArchiveSize(0)
{
}


Volume::~Volume()
{
	// the entries point into the region, but deleting them reads nothing
	_ReleaseRegion();
}


status_code
Volume::Init(boot::Partition* partition)
{
	void* cookie = NULL;
	status_code status = partition->Open(&cookie, O_RDONLY);
	if (status != STATUS_OK)
		return status;

	for (off_t offset : kArchiveOffsets) {
		status = _Inflate(partition, cookie, offset, &fRegion, &fArchiveSize);
		if (status == STATUS_OK)
			break;
	}
	if (status == STATUS_OK)
		status = _AddEntries();
	if (status != STATUS_OK) {
		DeleteEntries();
		_ReleaseRegion();
	}

	partition->Close(cookie);
	return status;
}


status_code
Volume::_AddEntries()
{
	uint8* archive = (uint8*)fRegion;
	int64 blockCount = fArchiveSize / kTarBlockSize;
	for (int64 block = 0; block < blockCount;) {
		tar_header* header = (tar_header*)(archive + block * kTarBlockSize);
		// the end of the archive is marked by blocks of zeros
		if (header->magic[0] == '\0')
			return STATUS_OK;

		int64 blocks;
		status_code status = _AddEntry(header, block, &blocks);
		if (status != STATUS_OK)
			return status;
		block += blocks;
	}
	return STATUS_OK;
}


// Checks the header before anything of it is used, adds its entry and
// stores how many blocks the entry takes.
status_code
Volume::_AddEntry(tar_header* header, int64 block, int64* _blocks)
{
	if (!tar_header_has_valid_magic(header)) {
		dprintf("Bad tar header magic in block %d.\n", (int)block);
		return STATUS_BAD_DATA;
	}
	if (!tar_header_has_valid_checksum(header)) {
		dprintf("tarfs: bad header checksum in block %d.\n", (int)block);
		return STATUS_BAD_DATA;
	}

	int64 size = tar_header_size(header);
	if (size < 0) {
		dprintf("tarfs: bad size in block %d.\n", (int)block);
		return STATUS_BAD_DATA;
	}
	uint64 dataStart = (block + 1) * kTarBlockSize;
	if ((uint64)size > fArchiveSize - dataStart) {
		dprintf("tarfs: the data of block %d reaches past the end of the "
			"archive.\n", (int)block);
		return STATUS_BAD_DATA;
	}

	if (!is_supported_type(header->type)) {
		dprintf("tarfs: unsupported file type: %d ('%c')\n",
			(int)(uint8)header->type, printable(header->type));
		return STATUS_ERROR;
	}
	if (tar_header_has_name_prefix(header)) {
		dprintf("tarfs: unsupported long name in block %d.\n", (int)block);
		return STATUS_ERROR;
	}

	status_code status = header->type == kTarDirectory
		? AddDirectory(tar_header_terminate_name(header))
		: AddFile(header, size);
	if (status != STATUS_OK) {
		dprintf("tarfs: cannot add the entry of block %d: %s.\n", (int)block,
			add_failure_reason(status));
		return status;
	}

	*_blocks = 1 + (size + kTarBlockSize - 1) / kTarBlockSize;
	return STATUS_OK;
}


void
Volume::_ReleaseRegion()
{
	if (fRegion == NULL)
		return;
	platform_free_region(fRegion, kMaxArchiveSize);
	fRegion = NULL;
	fArchiveSize = 0;
}

}	// namespace TarFS
