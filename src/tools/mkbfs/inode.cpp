// Inode blocks with the name item in their small-data area.

#include "inode.h"

#include <cassert>
#include <cstring>


BFS::bfs_inode
inode_make(const BFS::block_run& self, const BFS::block_run& parent,
	int32_t mode, uint32_t inodeSize)
{
	BFS::bfs_inode inode;
	memset(&inode, 0, sizeof(inode));
	inode.magic1 = BFS::kInodeMagic1;
	inode.inode_num = self;
	inode.mode = mode;
	inode.flags = BFS::kInodeInUse;
	inode.parent = parent;
	inode.inode_size = int32_t(inodeSize);
	return inode;
}


size_t
inode_short_symlink_capacity()
{
	return sizeof(BFS::bfs_inode::short_symlink) - 1;
}


void
inode_set_short_symlink(BFS::bfs_inode& inode, const std::string& text)
{
	assert(text.size() <= inode_short_symlink_capacity());
	memset(inode.short_symlink, 0, sizeof(inode.short_symlink));
	memcpy(inode.short_symlink, text.data(), text.size());
}


std::vector<uint8_t>
inode_block(const BFS::bfs_inode& inode, const std::string& name)
{
	assert(name.size() <= BFS::kMaxNameLength);
	std::vector<uint8_t> block(inode.inode_size, 0);
	memcpy(block.data(), &inode, sizeof(inode));

	uint8_t* item = block.data() + sizeof(inode);
	BFS::small_data_header header;
	header.type = BFS::kNameItemType;
	header.name_size = 1;
	// the NUL after the name is the item's last byte: the next item starts
	// 12 + name_size + data_size bytes in
	header.data_size = uint16_t(name.size());
	memcpy(item, &header, sizeof(header));
	item[sizeof(header)] = BFS::kNameItemName;
	memcpy(item + BFS::kNameItemDataOffset, name.data(), name.size());
	return block;
}
