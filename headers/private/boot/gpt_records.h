#ifndef KELVO_BOOT_GPT_RECORDS_H
#define KELVO_BOOT_GPT_RECORDS_H

// The on-disk records of a GUID partition table, for the GPT module and the
// platforms that check a boot partition against its entry. All multi-byte
// fields are little-endian, as is the machine, so the records are read as
// they lie. Entries lie entry_size bytes apart, so they are copied out of
// the array rather than addressed in place.

#include <string.h>

#include <system/defs.h>

struct guid {
	uint32 data1;
	uint16 data2;
	uint16 data3;
	uint8 data4[8];

	bool operator==(const guid& other) const
		{ return memcmp(this, &other, sizeof(guid)) == 0; }
	bool operator!=(const guid& other) const
		{ return !(*this == other); }
};

static const guid kEmptyGUID = {};

// The partition type of BFS volumes, 42465331-3BA3-10F1-802A-4B656C766F21.
constexpr guid kBFSPartitionType = { 0x42465331, 0x3ba3, 0x10f1,
	{ 0x80, 0x2a, 0x4b, 0x65, 0x6c, 0x76, 0x6f, 0x21 } };

struct gpt_table_header {
	char signature[8];
	uint32 revision;
	uint32 header_size;
	uint32 header_crc;
	uint32 reserved;
	uint64 absolute_block;
	uint64 alternate_block;
	uint64 first_usable_block;
	uint64 last_usable_block;
	guid disk_guid;
	uint64 entries_block;
	uint32 entry_count;
	uint32 entry_size;
	uint32 entries_crc;
} KELVO_PACKED;

static const size_t kGPTNameLength = 36;

struct gpt_partition_entry {
	guid partition_type;
	guid unique_guid;
	uint64 start_block;
	uint64 end_block;
	uint64 attributes;
	uint16 name[kGPTNameLength];
};

struct partition_data;

// For a partition the GPT module made from an entry of a table it parsed
// (the partition's content cookie is that table's valid header): copies of
// the table header in use and of the entry. False for any other partition.
bool gpt_parsed_entry(const partition_data* partition,
	gpt_table_header* header, gpt_partition_entry* entry);

static_assert(sizeof(guid) == 16, "a GUID is 16 bytes");
static_assert(sizeof(gpt_table_header) == 92
		&& offsetof(gpt_table_header, entries_block) == 72,
	"the header is 92 bytes");
static_assert(sizeof(gpt_partition_entry) == 128
		&& offsetof(gpt_partition_entry, name) == 56,
	"an entry is 128 bytes");

#endif
