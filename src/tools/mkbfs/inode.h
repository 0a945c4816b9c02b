#ifndef MKBFS_INODE_H
#define MKBFS_INODE_H

// Inode blocks: the fixed part followed by the small-data area, which holds
// one item, the inode's own name.

#include <cstdint>
#include <string>
#include <vector>

#include "bfs_format.h"

// An inode in use at `self`, in the directory whose inode is at `parent`,
// with no attribute directory and an empty data stream.
BFS::bfs_inode inode_make(const BFS::block_run& self,
	const BFS::block_run& parent, int32_t mode, uint32_t inodeSize);

// The longest link text kept in the inode itself (its NUL must fit too).
size_t inode_short_symlink_capacity();
void inode_set_short_symlink(BFS::bfs_inode& inode, const std::string& text);

// The whole inode block (inodeSize bytes): the fixed part, then the name
// item (type 'CSTR', name byte 0x13, the name from byte 12 with its NUL),
// then zeros, which end the small-data area. `name` is at most 255 bytes.
std::vector<uint8_t> inode_block(const BFS::bfs_inode& inode,
	const std::string& name);

#endif
