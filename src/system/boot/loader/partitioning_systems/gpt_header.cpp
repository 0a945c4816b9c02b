// Reading and checking a GUID partition table: the primary header at block
// 1, the backup header (normally in the last block) and the entry array, each
// guarded by its CRC-32 (zlib's, which the loader links anyway).

#include "gpt_header.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <boot/platform.h>
#include <boot/utf16.h>

namespace EFI {

static const char kGPTSignature[8] = { 'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T' };
static const uint64 kPrimaryHeaderBlock = 1;
static const uint64 kPrimaryEntriesBlock = 2;

static Header* sAliveHeaders = NULL;


Header::Header(int fd, uint64 lastBlock, uint32 blockSize)
	:
	fLastBlock(lastBlock),
	fBlockSize(blockSize),
	fStatus(STATUS_INIT_FAILED),
	fHeader(),
	fBackupHeader(),
	fEntries(NULL),
	fDirty(false),
	fNextAlive(sAliveHeaders)
{
	sAliveHeaders = this;
	fStatus = _Parse(fd);
}


Header::~Header()
{
	for (Header** link = &sAliveHeaders; *link != NULL;
			link = &(*link)->fNextAlive) {
		if (*link == this) {
			*link = fNextAlive;
			break;
		}
	}
	free(fEntries);
}


const Header*
Header::FromCookie(const void* cookie)
{
	for (Header* header = sAliveHeaders; header != NULL;
			header = header->fNextAlive) {
		if (header == cookie)
			return header;
	}
	return NULL;
}


gpt_partition_entry
Header::EntryAt(uint32 index) const
{
	gpt_partition_entry entry;
	memcpy(&entry, fEntries + (size_t)index * fHeader.entry_size,
		sizeof(entry));
	return entry;
}


status_code
Header::_Parse(int fd)
{
	if (fBlockSize == 0)
		return STATUS_INVALID_ARGUMENT;

	status_code primaryStatus = _ReadHeader(fd, kPrimaryHeaderBlock, fHeader);

	uint64 backupBlock = fLastBlock;
	if (primaryStatus == STATUS_OK) {
		backupBlock = fHeader.alternate_block;
		if (backupBlock != fLastBlock) {
			dprintf("gpt: alternate header not in last block (%lu vs. %lu)\n",
				backupBlock, fLastBlock);
		}
	}

	if (_ReadHeader(fd, backupBlock, fBackupHeader) == STATUS_OK) {
		if (primaryStatus != STATUS_OK) {
			fHeader = fBackupHeader;
			fHeader.absolute_block = kPrimaryHeaderBlock;
			fHeader.entries_block = kPrimaryEntriesBlock;
			fHeader.alternate_block = backupBlock;
			fDirty = true;
		}
	} else {
		if (primaryStatus != STATUS_OK)
			return primaryStatus;
		_SetBackupHeaderFromPrimary(backupBlock);
	}

	status_code status = _ReadEntries(fd);
	if (status != STATUS_OK)
		return status;

	_Dump(fHeader);
	_Dump(fBackupHeader);
	_DumpPartitions();
	return STATUS_OK;
}


// The array is looked for where the header in use says, then where the
// backup header says.
status_code
Header::_ReadEntries(int fd)
{
	size_t size = _EntryArraySize();
	if (size > 0) {
		fEntries = (uint8*)malloc(size);
		if (fEntries == NULL)
			return STATUS_NO_MEMORY;
	}

	status_code status = _ReadBlocks(fd, fHeader.entries_block, fEntries, size);
	if (status == STATUS_OK && _ValidateEntriesCRC())
		return STATUS_OK;

	status = _ReadBlocks(fd, fBackupHeader.entries_block, fEntries, size);
	if (status != STATUS_OK)
		return status;
	return _ValidateEntriesCRC() ? STATUS_OK : STATUS_BAD_DATA;
}


status_code
Header::_Read(int fd, off_t offset, void* buffer, size_t size)
{
	ssize_t bytesRead = read_pos(fd, offset, buffer, size);
	if (bytesRead < 0)
		return errno;
	return (size_t)bytesRead == size ? STATUS_OK : STATUS_IO_ERROR;
}


// A range that does not lie inside the partition fails as a short read
// would, before its position is computed, so that no block number can
// overflow into a position elsewhere on the disk.
status_code
Header::_ReadBlocks(int fd, uint64 block, void* buffer, size_t size)
{
	if (block > fLastBlock)
		return STATUS_IO_ERROR;
	uint64 blocks = (size + fBlockSize - 1) / fBlockSize;
	if (blocks > 0 && blocks - 1 > fLastBlock - block)
		return STATUS_IO_ERROR;
	return _Read(fd, block * fBlockSize, buffer, size);
}


status_code
Header::_ReadHeader(int fd, uint64 block, gpt_table_header& header)
{
	status_code status = _ReadBlocks(fd, block, &header, sizeof(header));
	if (status != STATUS_OK)
		return status;
	return _IsHeaderValid(header, block) ? STATUS_OK : STATUS_BAD_DATA;
}


bool
Header::_ValidateHeaderCRC(gpt_table_header& header)
{
	uint32 storedCRC = header.header_crc;
	header.header_crc = 0;
	uint32 crc = crc32_z(0, (const Bytef*)&header, sizeof(header));
	header.header_crc = storedCRC;
	return crc == storedCRC;
}


bool
Header::_IsHeaderValid(gpt_table_header& header, uint64 block)
{
	return memcmp(header.signature, kGPTSignature, sizeof(kGPTSignature)) == 0
		&& _ValidateHeaderCRC(header)
		&& header.absolute_block == block
		&& _HasSaneEntryArray(header);
}


// A CRC can match on nonsense; entries smaller than the entry record or an
// array that cannot be on the disk make the header unusable before anything
// is allocated or walked.
bool
Header::_HasSaneEntryArray(const gpt_table_header& header) const
{
	if (header.entry_size < sizeof(gpt_partition_entry))
		return false;
	uint64 size = (uint64)header.entry_count * header.entry_size;
	uint64 diskBlocks = fLastBlock + 1;
	return size <= kMaxEntryArraySize
		&& (size + fBlockSize - 1) / fBlockSize <= diskBlocks;
}


bool
Header::_ValidateEntriesCRC() const
{
	return crc32_z(0, fEntries, _EntryArraySize()) == fHeader.entries_crc;
}


void
Header::_SetBackupHeaderFromPrimary(uint64 backupBlock)
{
	fBackupHeader = fHeader;
	fBackupHeader.absolute_block = backupBlock;
	fBackupHeader.alternate_block = kPrimaryHeaderBlock;
	fBackupHeader.entries_block = backupBlock - _EntryArraySize() / fBlockSize;
}


size_t
Header::_EntryArraySize() const
{
	return (size_t)fHeader.entry_count * fHeader.entry_size;
}


// The text lives in one buffer that the next call overwrites.
const char*
Header::_PrintGUID(const guid& id)
{
	static char sBuffer[48];
	snprintf(sBuffer, sizeof(sBuffer),
		"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
		id.data1, id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2],
		id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
	return sBuffer;
}


void
Header::_Dump(const gpt_table_header& header)
{
	dprintf("EFI header: %.8s\n", header.signature);
	dprintf("EFI revision: %x\n", header.revision);
	dprintf("header size: %d\n", header.header_size);
	dprintf("header CRC: %x\n", header.header_crc);
	dprintf("absolute block: %lu\n", header.absolute_block);
	dprintf("alternate block: %lu\n", header.alternate_block);
	dprintf("first usable block: %lu\n", header.first_usable_block);
	dprintf("last usable block: %lu\n", header.last_usable_block);
	dprintf("disk GUID: %s\n", _PrintGUID(header.disk_guid));
	dprintf("entries block: %lu\n", header.entries_block);
	dprintf("entry size:  %u\n", header.entry_size);
	dprintf("entry count: %u\n", header.entry_count);
	dprintf("entries CRC: %x\n", header.entries_crc);
}


void
Header::_DumpPartitions()
{
	for (uint32 i = 0; i < EntryCount(); i++) {
		gpt_partition_entry entry = EntryAt(i);
		if (entry.partition_type == kEmptyGUID)
			continue;

		dprintf("[%3u] partition type: %s\n", i,
			_PrintGUID(entry.partition_type));
		dprintf("      unique id: %s\n", _PrintGUID(entry.unique_guid));
		dprintf("      start block: %lu\n", entry.start_block);
		dprintf("      end block: %lu\n", entry.end_block);
		// in 512-byte units whatever the block size
		dprintf("      size: %g MB\n",
			((double)entry.end_block - entry.start_block) * 512 / 1024 / 1024);
		dprintf("      attributes: %lx\n", entry.attributes);
		char name[64];
		to_utf8(entry.name, kGPTNameLength, name, sizeof(name));
		dprintf("      name: %s\n", name);
	}
}

}	// namespace EFI
