#ifndef MKBFS_BPLUS_TREE_H
#define MKBFS_BPLUS_TREE_H

// Builds the B+tree file that stores a directory: names as string keys,
// inode block numbers as values.

#include <cstdint>
#include <string>
#include <vector>

struct TreeEntry {
	std::string fKey;
	int64_t fValue;
};

// True when a sorts before b as the tree compares string keys: bytewise
// over the common length, then the shorter first.
bool tree_key_less(const std::string& a, const std::string& b);

// The tree file for `entries` (sorted with tree_key_less, no key twice, at
// least one, keys of 1 to 255 bytes): the header at offset 0, the leaves,
// then each level of inner nodes up to the root. Nodes are filled as far as
// they go, so that a large directory gets few nodes and several levels.
std::vector<uint8_t> bplustree_build(const std::vector<TreeEntry>& entries);

#endif
