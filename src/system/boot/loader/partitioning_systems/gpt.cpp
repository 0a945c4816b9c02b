// The partitioning module for GUID partition tables: identification parses
// the table once, and the parsed header becomes the content cookie of the
// disk and of every child it creates.

#include <new>
#include <string.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/utf16.h>

#include "gpt_header.h"
#include "gpt_partition_types.h"

using EFI::Header;

namespace {

// capability flags, not interpreted by the loader
const uint32 kGPTModuleFlags = 0xef098;

const float kPriorityNotRecognized = -1.0f;
const float kPriorityDirty = 0.75f;
const float kPriority = 0.96f;

// a name of 36 UTF-16 units is cut to fit this
const size_t kChildNameBufferSize = 32;


status_code
efi_gpt_std_ops(int32 op, ...)
{
	return op == kModuleInit || op == kModuleUninit ? STATUS_OK : STATUS_ERROR;
}


float
efi_gpt_identify_partition(int fd, partition_data* partition, void** cookie)
{
	// a block size of 0 is refused by the header
	uint64 lastBlock = partition->size > 0 && partition->block_size != 0
		? (partition->size - 1) / partition->block_size : 0;
	Header* header = new(std::nothrow) Header(fd, lastBlock,
		partition->block_size);
	if (header == NULL)
		return kPriorityNotRecognized;

	if (header->InitCheck() != STATUS_OK) {
		dprintf("NT GPT efi_gpt_identify_partition(%d, %p): bad header, "
			"not GPT\n", fd, partition);
		delete header;
		return kPriorityNotRecognized;
	}

	*cookie = header;
	if (header->IsDirty()) {
		dprintf("NT GPT efi_gpt_identify_partition(%d, %p): dirty header\n",
			fd, partition);
		return kPriorityDirty;
	}
	return kPriority;
}


// Whether the entry's blocks lie inside the partition; logs why not. Stated
// without products of block numbers, which could overflow.
bool
entry_fits(const gpt_partition_entry& entry, const partition_data* partition)
{
	uint64 blockCount = (uint64)partition->size / partition->block_size;
	if (entry.end_block >= blockCount) {
		dprintf("efi_gpt: child partition exceeds existing space (ends at "
			"block %lu)\n", entry.end_block);
		return false;
	}
	if (entry.start_block == 0) {
		dprintf("efi_gpt: child partition starts at 0 (recursive entry)\n");
		return false;
	}
	if (entry.start_block > entry.end_block) {
		dprintf("efi_gpt: child partition ends before it starts (blocks %lu "
			"to %lu)\n", entry.start_block, entry.end_block);
		return false;
	}
	return true;
}


// Names and types the child; a missing type name is left null.
status_code
set_child_texts(partition_data* child, const gpt_partition_entry& entry,
	const char* name)
{
	child->name = strdup(name);
	const char* type = get_partition_type(entry.partition_type);
	if (type != NULL)
		child->type = strdup(type);
	if (child->name == NULL || (type != NULL && child->type == NULL))
		return STATUS_NO_MEMORY;
	return STATUS_OK;
}


status_code
efi_gpt_scan_partition(int fd, partition_data* partition, void* cookie)
{
	Header* header = (Header*)cookie;
	dprintf("efi_gpt_scan_partition(cookie = %p)\n", cookie);

	partition->flags |= kPartitionIsPartitioningSystem;
	partition->status = 0;
	partition->content_size = partition->size;
	partition->content_cookie = header;
	dprintf("NT GPT efi_gpt_scan_partition(%d, %p): %u entries\n", fd,
		partition, header->EntryCount());

	int32 childIndex = 0;
	for (uint32 i = 0; i < header->EntryCount(); i++) {
		gpt_partition_entry entry = header->EntryAt(i);
		if (entry.partition_type == kEmptyGUID || !entry_fits(entry, partition))
			continue;

		partition_data* child = create_child_partition(partition->id,
			childIndex, partition->offset
				+ (int64)(entry.start_block * partition->block_size),
			(int64)((entry.end_block - entry.start_block + 1)
				* partition->block_size), -1);
		if (child == NULL) {
			dprintf("efi_gpt: Creating child at index %u failed\n", i);
			return STATUS_ERROR;
		}
		childIndex++;

		char name[kChildNameBufferSize];
		to_utf8(entry.name, kGPTNameLength, name, sizeof(name));
		dprintf("NT GPT efi_gpt_scan_partition(%d, %p): part %u (%s) %p\n", fd,
			partition, i, name, child);

		child->content_cookie = header;
		child->block_size = partition->block_size;
		child->cookie = (void*)(addr_t)i;
		status_code status = set_child_texts(child, entry, name);
		if (status != STATUS_OK)
			return status;
	}
	return STATUS_OK;
}


// The header lives on as the content cookie of the disk and its children.
void
efi_gpt_free_identify_partition_cookie(partition_data* partition,
	void* cookie)
{
}


void
efi_gpt_free_partition_content_cookie(partition_data* partition)
{
	delete (Header*)partition->content_cookie;
}

}	// namespace


bool
gpt_parsed_entry(const partition_data* partition, gpt_table_header* _header,
	gpt_partition_entry* _entry)
{
	const Header* header = Header::FromCookie(partition->content_cookie);
	if (header == NULL || header->InitCheck() != STATUS_OK)
		return false;
	uint64 index = (addr_t)partition->cookie;
	if (index >= header->EntryCount())
		return false;
	*_header = header->TableHeader();
	*_entry = header->EntryAt(index);
	return true;
}


partition_module_info gEFIPartitionModule = {
	{
		"partitioning_systems/efi_gpt/v1",
		0,
		efi_gpt_std_ops
	},
	"gpt",
	"GUID Partition Map",
	kGPTModuleFlags,

	efi_gpt_identify_partition,
	efi_gpt_scan_partition,
	efi_gpt_free_identify_partition_cookie,
	NULL,
	efi_gpt_free_partition_content_cookie,
};
