#ifndef KELVO_GPT_HEADER_H
#define KELVO_GPT_HEADER_H

#include <boot/gpt_records.h>

namespace EFI {

// The largest entry array accepted: 64 times the usual 128 entries of 128
// bytes. A header that asks for more, for entries smaller than the entry
// record, or for an array larger than the disk is not valid.
static const uint64 kMaxEntryArraySize = 1024 * 1024;

// The parsed table of one disk: the header in use, the backup header and the
// entry array. Only reads; a damaged primary header is rebuilt from the
// backup in memory, never written back.
class Header {
public:
	// lastBlock is the number of the partition's last block.
	Header(int fd, uint64 lastBlock, uint32 blockSize);
	~Header();

	status_code InitCheck() const { return fStatus; }
	bool IsDirty() const { return fDirty; }

	uint32 BlockSize() const { return fBlockSize; }
	const gpt_table_header& TableHeader() const { return fHeader; }
	const gpt_table_header& BackupHeader() const { return fBackupHeader; }
	uint32 EntryCount() const { return fHeader.entry_count; }
	// A copy: entries need not be aligned in the array.
	gpt_partition_entry EntryAt(uint32 index) const;

	// The header that lives at cookie, or null when no header does: tells a
	// content cookie of this module from those of others.
	static const Header* FromCookie(const void* cookie);

private:
	Header(const Header&) = delete;
	Header& operator=(const Header&) = delete;

	status_code _Parse(int fd);
	status_code _ReadEntries(int fd);
	status_code _Read(int fd, off_t offset, void* buffer, size_t size);
	status_code _ReadBlocks(int fd, uint64 block, void* buffer, size_t size);
	status_code _ReadHeader(int fd, uint64 block, gpt_table_header& header);
	bool _ValidateHeaderCRC(gpt_table_header& header);
	bool _IsHeaderValid(gpt_table_header& header, uint64 block);
	bool _HasSaneEntryArray(const gpt_table_header& header) const;
	bool _ValidateEntriesCRC() const;
	void _SetBackupHeaderFromPrimary(uint64 lastBlock);
	size_t _EntryArraySize() const;
	const char* _PrintGUID(const guid& id);
	void _Dump(const gpt_table_header& header);
	void _DumpPartitions();

	uint64 fLastBlock;
	uint32 fBlockSize;
	status_code fStatus;
	gpt_table_header fHeader;
	gpt_table_header fBackupHeader;
	uint8* fEntries;
	bool fDirty;
	// every header alive, for FromCookie()
	Header* fNextAlive;
};

}	// namespace EFI

#endif
