#ifndef KELVO_BFS_BFS_H
#define KELVO_BFS_BFS_H

// On-disk records of a BFS volume. Only little-endian volumes are accepted,
// so the records are used as they lie in memory on this machine.

#include <stddef.h>
#include <string.h>

#include <system/defs.h>

namespace BFS {

class Volume;

static const int32 kSuperBlockMagic1 = 0x42465331;
static const int32 kSuperBlockMagic2 = (int32)0xdd121031;
static const int32 kSuperBlockMagic3 = 0x15b6830e;
static const int32 kLittleEndianByteOrder = 0x42494745;
static const off_t kSuperBlockOffset = 512;

static const int32 kInodeMagic1 = 0x3bbe0ad9;

// bfs_inode::mode
static const int32 kIndexDirectoryMode = 0x20000000;
static const int32 kAttributeDirectoryMode = 0x08000000;
static const int32 kAllowDuplicatesMode = 0x00080000;
static const int32 kIndexTypeModeMask = 0x07e40000;
static const int32 kAnyDirectoryMode = 0x28004000;
	// S_IFDIR, attribute or index directory

// bfs_inode::flags
static const int32 kInodeInUse = 0x00000001;
static const int32 kInodeNotReady = 0x00000020;
static const int32 kInodeLongSymlink = 0x00000040;

static const int32 kDirectRunCount = 12;

// The block sizes this reader accepts: the smallest holds an inode's fixed
// part with its small data and a tree node; the largest keeps every size the
// block maps multiply within 64 bits.
static const uint32 kMinBlockSize = 1024;
static const uint32 kMaxBlockSize = 65536;


struct block_run {
	int32 allocation_group;
	uint16 start;
	uint16 length;

	bool IsZero() const
		{ return allocation_group == 0 && start == 0 && length == 0; }
	bool operator==(const block_run& other) const
	{
		return allocation_group == other.allocation_group
			&& start == other.start && length == other.length;
	}
};

static_assert(sizeof(block_run) == 8, "block_run layout");


struct bfs_super_block {
	char name[32];
	int32 magic1;
	int32 fs_byte_order;
	uint32 block_size;
	uint32 block_shift;
	int64 num_blocks;
	uint8 _reserved1[8];
	int32 inode_size;
	int32 magic2;
	int32 blocks_per_ag;
	int32 ag_shift;
	int32 num_ags;
	uint8 _reserved2[28];
	int32 magic3;
	block_run root_dir;
	uint8 _reserved3[388];
};

static_assert(sizeof(bfs_super_block) == 512, "bfs_super_block layout");
static_assert(offsetof(bfs_super_block, num_blocks) == 48,
	"bfs_super_block layout");
static_assert(offsetof(bfs_super_block, inode_size) == 64,
	"bfs_super_block layout");
static_assert(offsetof(bfs_super_block, magic3) == 112,
	"bfs_super_block layout");
static_assert(offsetof(bfs_super_block, root_dir) == 116,
	"bfs_super_block layout");


struct data_stream {
	block_run direct[kDirectRunCount];
	int64 max_direct_range;
	block_run indirect;
	int64 max_indirect_range;
	block_run double_indirect;
	int64 max_double_indirect_range;
	int64 size;
};

static_assert(sizeof(data_stream) == 144, "data_stream layout");
static_assert(offsetof(data_stream, size) == 136, "data_stream layout");


// The fixed part of an inode; its small-data area follows up to the end of
// the inode (inode_size bytes).
struct bfs_inode {
	int32 magic1;
	block_run inode_num;
	uint8 _reserved1[8];
	int32 mode;
	int32 flags;
	uint8 _reserved2[16];
	block_run parent;
	block_run attributes;
	uint8 _reserved3[4];
	int32 inode_size;
	uint8 _reserved4[4];
	data_stream data;
		// for a short symbolic link: the link text instead
	uint8 _reserved5[16];

	status_code InitCheck(Volume* volume) const;
};

static_assert(sizeof(bfs_inode) == 232, "bfs_inode layout");
static_assert(offsetof(bfs_inode, mode) == 20, "bfs_inode layout");
static_assert(offsetof(bfs_inode, parent) == 44, "bfs_inode layout");
static_assert(offsetof(bfs_inode, inode_size) == 64, "bfs_inode layout");
static_assert(offsetof(bfs_inode, data) == 72, "bfs_inode layout");


// An item of an inode's small-data area. Items follow each other at any
// byte offset, so the fields are read byte-wise.
struct small_data {
	uint8 bytes[8];
		// type (uint32), name_size (uint16), data_size (uint16), name

	uint16 NameSize() const { return _Field(4); }
	uint16 DataSize() const { return _Field(6); }
	// The name and data lie past the header's bytes, in the inode they are
	// read from; they are reached from the item's address, not by indexing
	// past the end of the header's array.
	const uint8* Name() const { return _Start() + 8; }
	// where the data of the name item begins
	const uint8* NameData() const { return _Start() + 12; }
	// bytes from this item to the next
	size_t Size() const { return 12 + (size_t)NameSize() + DataSize(); }

private:
	const uint8* _Start() const { return (const uint8*)this; }

	uint16 _Field(size_t offset) const
	{
		uint16 value;
		memcpy(&value, bytes + offset, sizeof(value));
		return value;
	}
};

static const size_t kSmallDataHeaderSize = 8;
static const uint8 kNameSmallDataName = 0x13;

}	// namespace BFS

#endif
