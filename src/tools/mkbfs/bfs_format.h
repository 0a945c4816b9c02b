#ifndef MKBFS_BFS_FORMAT_H
#define MKBFS_BFS_FORMAT_H

// The on-disk records of a BFS volume, laid out byte for byte as the loader
// reads them. Every multi-byte field is little-endian; the records are
// filled in host order, so the tool only builds on little-endian hosts.
// Bytes the loader never reads are named "unused" and always written as
// zero (docs/mkbfs.md lists every field and the value written).

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
	"BFS records are little-endian and are written in host order");

namespace BFS {

// superblock
const int32_t kSuperBlockMagic1 = 0x42465331;
const int32_t kSuperBlockMagic2 = (int32_t)0xdd121031;
const int32_t kSuperBlockMagic3 = 0x15b6830e;
const int32_t kLittleEndianMarker = 0x42494745;
const size_t kSuperBlockOffset = 512;
const size_t kVolumeNameSize = 32;
const int64_t kMinimumBlocks = 10;

// inodes
const int32_t kInodeMagic1 = 0x3bbe0ad9;
const int32_t kInodeInUse = 0x00000001;
const int32_t kInodeLongSymlink = 0x00000040;
const int32_t kModeTypeMask = 0xf000;
const int32_t kModeDirectory = 0x4000;
const int32_t kModeRegularFile = 0x8000;
const int32_t kModeSymlink = 0xa000;
const int32_t kModePermissionMask = 07777;

// small-data area: the item that holds the inode's own name
const uint32_t kNameItemType = 0x43535452;	// 'CSTR': the name is a C string
const uint8_t kNameItemName = 0x13;
const size_t kNameItemDataOffset = 12;
const size_t kMaxNameLength = 255;

const int kDirectRuns = 12;

// B+trees
const uint32_t kBPlusTreeMagic = 0x69f6c2e8;
const uint32_t kBPlusTreeNodeSize = 1024;
const uint32_t kStringKeyType = 0;
const int64_t kNoNode = -1;
const size_t kNodeHeaderSize = 28;


struct block_run {
	int32_t allocation_group;
	uint16_t start;
	uint16_t length;
};

struct bfs_super_block {
	char name[kVolumeNameSize];
	int32_t magic1;
	int32_t fs_byte_order;
	uint32_t block_size;
	uint32_t block_shift;
	int64_t num_blocks;
	uint8_t unused1[8];
	int32_t inode_size;
	int32_t magic2;
	int32_t blocks_per_ag;
	int32_t ag_shift;
	int32_t num_ags;
	uint8_t unused2[28];
	int32_t magic3;
	block_run root_dir;
	uint8_t unused3[388];
};

struct data_stream {
	block_run direct[kDirectRuns];
	int64_t max_direct_range;
	block_run indirect;
	int64_t max_indirect_range;
	block_run double_indirect;
	int64_t max_double_indirect_range;
	int64_t size;
};

// The fixed part of an inode; the small-data area follows it up to the end
// of the inode's block.
struct bfs_inode {
	int32_t magic1;
	block_run inode_num;
	uint8_t unused1[8];
	int32_t mode;
	int32_t flags;
	uint8_t unused2[16];
	block_run parent;
	block_run attributes;
	uint8_t unused3[4];
	int32_t inode_size;
	uint8_t unused4[4];
	union {
		data_stream data;
		char short_symlink[sizeof(data_stream)];
	};
	uint8_t unused5[16];
};

struct small_data_header {
	uint32_t type;
	uint16_t name_size;
	uint16_t data_size;
};

struct bplustree_header {
	uint32_t magic;
	uint32_t node_size;
	uint8_t unused1[4];
	uint32_t data_type;
	int64_t root_node_pointer;
	int64_t free_node_pointer;
	int64_t maximum_size;
};

// The first kNodeHeaderSize bytes of a node; key data, the key-length index
// and the values follow (see bplus_tree.cpp).
struct bplustree_node_header {
	int64_t left_link;
	int64_t right_link;
	int64_t overflow_link;
	uint16_t all_key_count;
	uint16_t all_key_length;
};


static_assert(sizeof(block_run) == 8, "block_run is 8 bytes");
static_assert(sizeof(bfs_super_block) == 512, "the superblock is 512 bytes");
static_assert(offsetof(bfs_super_block, num_blocks) == 48, "num_blocks");
static_assert(offsetof(bfs_super_block, inode_size) == 64, "inode_size");
static_assert(offsetof(bfs_super_block, num_ags) == 80, "num_ags");
static_assert(offsetof(bfs_super_block, magic3) == 112, "magic3");
static_assert(offsetof(bfs_super_block, root_dir) == 116, "root_dir");
static_assert(sizeof(data_stream) == 144, "data_stream is 144 bytes");
static_assert(offsetof(data_stream, max_direct_range) == 96, "direct range");
static_assert(offsetof(data_stream, indirect) == 104, "indirect");
static_assert(offsetof(data_stream, double_indirect) == 120, "double");
static_assert(offsetof(data_stream, size) == 136, "size");
static_assert(sizeof(bfs_inode) == 232, "the inode's fixed part is 232 bytes");
static_assert(offsetof(bfs_inode, mode) == 20, "mode");
static_assert(offsetof(bfs_inode, parent) == 44, "parent");
static_assert(offsetof(bfs_inode, attributes) == 52, "attributes");
static_assert(offsetof(bfs_inode, inode_size) == 64, "inode_size");
static_assert(offsetof(bfs_inode, data) == 72, "data");
static_assert(sizeof(small_data_header) == 8, "small_data header");
static_assert(sizeof(bplustree_header) == 40, "the tree header is 40 bytes");
static_assert(offsetof(bplustree_node_header, all_key_count) == 24,
	"all_key_count");

}	// namespace BFS

#endif
