// Bottom-up construction of a directory's B+tree.
//
// A node is a 28-byte header, the keys back to back, then (from the next
// multiple of 8 counted from the node's start) one uint16 end offset per
// key and one int64 value per key. An inner node's key i is the greatest key
// of child i's subtree and its value is that child's offset; the child after
// the last key is the overflow link. Nodes of one level are chained through
// their left and right links.

#include "bplus_tree.h"

#include <cassert>
#include <cstring>

#include "bfs_format.h"

namespace {

struct PlannedNode {
	std::vector<const std::string*> fKeys;
	std::vector<int64_t> fValues;
	size_t fKeyBytes = 0;
	int64_t fLeft = BFS::kNoNode;
	int64_t fRight = BFS::kNoNode;
	int64_t fOverflow = BFS::kNoNode;
	const std::string* fGreatestKey = NULL;
};

}	// namespace

static const size_t kNodeSize = BFS::kBPlusTreeNodeSize;


static size_t
node_bytes(size_t keyBytes, size_t keyCount)
{
	size_t keyIndex = (BFS::kNodeHeaderSize + keyBytes + 7) & ~size_t(7);
	return keyIndex + keyCount * (sizeof(uint16_t) + sizeof(int64_t));
}


static bool
node_has_room(const PlannedNode& node, const std::string& key)
{
	return node_bytes(node.fKeyBytes + key.size(), node.fKeys.size() + 1)
		<= kNodeSize;
}


static void
node_add_key(PlannedNode& node, const std::string& key, int64_t value)
{
	node.fKeys.push_back(&key);
	node.fValues.push_back(value);
	node.fKeyBytes += key.size();
}


static int64_t
node_offset(size_t index)
{
	// node 0 of the file is the header
	return int64_t(index + 1) * kNodeSize;
}


static void
level_link(std::vector<PlannedNode>& nodes, size_t first, size_t end)
{
	for (size_t i = first; i + 1 < end; i++) {
		nodes[i].fRight = node_offset(i + 1);
		nodes[i + 1].fLeft = node_offset(i);
	}
}


static void
tree_plan_leaves(const std::vector<TreeEntry>& entries,
	std::vector<PlannedNode>& nodes)
{
	nodes.emplace_back();
	for (const TreeEntry& entry : entries) {
		if (!nodes.back().fKeys.empty() && !node_has_room(nodes.back(),
				entry.fKey))
			nodes.emplace_back();
		node_add_key(nodes.back(), entry.fKey, entry.fValue);
		nodes.back().fGreatestKey = &entry.fKey;
	}
}


// One level of inner nodes over nodes[first, end); returns the end of the
// new level, which starts at `end`.
static size_t
tree_plan_inner_level(std::vector<PlannedNode>& nodes, size_t first,
	size_t end)
{
	// each group of children [start, overflow] becomes one node: keys for
	// the children before the overflow child, as many as fit
	std::vector<std::pair<size_t, size_t>> groups;
	size_t start = first;
	while (start < end) {
		PlannedNode probe;
		size_t overflow = start;
		while (overflow + 1 < end
			&& node_has_room(probe, *nodes[overflow].fGreatestKey)) {
			node_add_key(probe, *nodes[overflow].fGreatestKey, 0);
			overflow++;
		}
		groups.push_back({start, overflow});
		start = overflow + 1;
	}
	// a node needs a key: a lone last child takes the previous overflow
	// child along (a full node holds at least three of the longest keys)
	if (groups.size() > 1 && groups.back().first == groups.back().second) {
		std::pair<size_t, size_t>& previous = groups[groups.size() - 2];
		assert(previous.second - previous.first >= 2);
		previous.second--;
		groups.back().first--;
	}

	size_t levelStart = nodes.size();
	for (const std::pair<size_t, size_t>& group : groups) {
		PlannedNode node;
		for (size_t child = group.first; child < group.second; child++)
			node_add_key(node, *nodes[child].fGreatestKey, node_offset(child));
		node.fOverflow = node_offset(group.second);
		node.fGreatestKey = nodes[group.second].fGreatestKey;
		nodes.push_back(node);
	}
	level_link(nodes, levelStart, nodes.size());
	return nodes.size();
}


static void
tree_write_node(const PlannedNode& node, uint8_t* bytes)
{
	BFS::bplustree_node_header header = {};
	header.left_link = node.fLeft;
	header.right_link = node.fRight;
	header.overflow_link = node.fOverflow;
	header.all_key_count = uint16_t(node.fKeys.size());
	header.all_key_length = uint16_t(node.fKeyBytes);
	memcpy(bytes, &header, BFS::kNodeHeaderSize);

	uint8_t* keys = bytes + BFS::kNodeHeaderSize;
	uint8_t* keyEnds = bytes + node_bytes(node.fKeyBytes, 0);
	uint8_t* values = keyEnds + sizeof(uint16_t) * node.fKeys.size();
	uint16_t keyEnd = 0;
	for (size_t i = 0; i < node.fKeys.size(); i++) {
		memcpy(keys + keyEnd, node.fKeys[i]->data(), node.fKeys[i]->size());
		keyEnd += uint16_t(node.fKeys[i]->size());
		memcpy(keyEnds + i * sizeof(uint16_t), &keyEnd, sizeof(keyEnd));
		memcpy(values + i * sizeof(int64_t), &node.fValues[i],
			sizeof(int64_t));
	}
}


bool
tree_key_less(const std::string& a, const std::string& b)
{
	int order = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
	return order != 0 ? order < 0 : a.size() < b.size();
}


std::vector<uint8_t>
bplustree_build(const std::vector<TreeEntry>& entries)
{
	assert(!entries.empty());
	std::vector<PlannedNode> nodes;
	tree_plan_leaves(entries, nodes);
	level_link(nodes, 0, nodes.size());
	size_t levelStart = 0;
	size_t levelEnd = nodes.size();
	while (levelEnd - levelStart > 1) {
		size_t next = tree_plan_inner_level(nodes, levelStart, levelEnd);
		levelStart = levelEnd;
		levelEnd = next;
	}

	std::vector<uint8_t> file(node_offset(nodes.size()), 0);
	BFS::bplustree_header header = {};
	header.magic = BFS::kBPlusTreeMagic;
	header.node_size = kNodeSize;
	header.data_type = BFS::kStringKeyType;
	header.root_node_pointer = node_offset(nodes.size() - 1);
	header.free_node_pointer = BFS::kNoNode;
	header.maximum_size = int64_t(file.size());
	memcpy(file.data(), &header, sizeof(header));
	for (size_t i = 0; i < nodes.size(); i++)
		tree_write_node(nodes[i], file.data() + node_offset(i));
	return file;
}
