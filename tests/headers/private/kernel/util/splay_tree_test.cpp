// The splay tree and its iterable form, checked against a table of the keys
// that should be in it.

#include <util/SplayTree.h>

#include "test.h"

namespace {

// Checks the iterable splay tree against a simple model, the flags in sPresent. Node i of sNodes
// has key i, so one index serves key, node and flag. Each test calls reset_nodes() first and
// updates a flag with each successful insertion or removal; matches_model() and
// model_lower_bound() then derive the expected answers from the flags alone.
struct TreeNode {
	int key;
	TreeNode* left;
	TreeNode* right;
	TreeNode* next;
};

struct TreeNodeDefinition {
	typedef int KeyType;
	typedef TreeNode NodeType;

	static int GetKey(const TreeNode* node) { return node->key; }
	// Negative means the key sorts before the node. Swapping the sides would reverse the order.
	static int Compare(const int& key, const TreeNode* node)
		{ return key < node->key ? -1 : (key > node->key ? 1 : 0); }
	static TreeNode*& GetLeft(TreeNode* node) { return node->left; }
	static TreeNode*& GetRight(TreeNode* node) { return node->right; }
	static TreeNode*& GetListLink(TreeNode* node) { return node->next; }
};

typedef IteratableSplayTree<TreeNodeDefinition> Tree;

const int kKeys = 1000;
TreeNode sNodes[kKeys];
bool sPresent[kKeys];


// Walks the tree and compares it with sPresent: every present key once, in
// ascending order, nothing else.
bool
matches_model(const Tree& tree)
{
	int expected = 0;
	Tree::Iterator iterator = tree.GetIterator();
	// a successor chain with a cycle ends the walk as a mismatch
	for (int steps = 0; iterator.HasNext(); steps++) {
		TreeNode* node = iterator.Next();
		// At most kKeys nodes can be present, so one more means the chain repeats.
		if (steps == kKeys)
			return false;
		while (expected < kKeys && !sPresent[expected])
			expected++;
		// Compares addresses, so a different node with the same key is a mismatch as well.
		if (expected == kKeys || node != &sNodes[expected])
			return false;
		expected++;
	}
	// Skips absent keys at the end; a present one left over means the walk stopped early.
	while (expected < kKeys && !sPresent[expected])
		expected++;
	return expected == kKeys;
}


// The node FindLowerBound() should return for key.
TreeNode*
model_lower_bound(int key)
{
	// Negative keys start at 0, and keys from kKeys up skip the loop and give NULL.
	for (int i = key < 0 ? 0 : key; i < kKeys; i++) {
		if (sPresent[i])
			return &sNodes[i];
	}
	return NULL;
}


void
reset_nodes()
{
	for (int i = 0; i < kKeys; i++) {
		sNodes[i].key = i;
		sPresent[i] = false;
	}
}

}	// namespace


TEST(IteratableSplayTree, AscendingInsertionsAndDescendingRemovals)
{
	reset_nodes();
	Tree tree;
	EXPECT_EQ(tree.First(), (TreeNode*)NULL);
	EXPECT_EQ(tree.FindLowerBound(0), (TreeNode*)NULL);

	for (int i = 0; i < kKeys; i += 2) {
		EXPECT_TRUE(tree.Insert(&sNodes[i]));
		sPresent[i] = true;
	}
	EXPECT_TRUE(matches_model(tree));
	EXPECT_EQ(tree.First(), &sNodes[0]);
	// Only even keys are present: -5 finds 0, 1 finds 2, 997 finds 998, while 999 and 2000 find
	// nothing.
	static const int kQueries[] = {-5, 0, 1, 500, 997, 998, 999, 2000};
	for (size_t i = 0; i < TEST_CASE_COUNT(kQueries); i++) {
		test_set_context("lower bound of %d", kQueries[i]);
		EXPECT_EQ(tree.FindLowerBound(kQueries[i]),
			model_lower_bound(kQueries[i]));
	}
	test_clear_context();

	for (int i = kKeys - 2; i >= 0; i -= 2) {
		EXPECT_TRUE(tree.Remove(&sNodes[i]));
		sPresent[i] = false;
	}
	EXPECT_TRUE(matches_model(tree));
	EXPECT_EQ(tree.First(), (TreeNode*)NULL);
}


TEST(IteratableSplayTree, RefusesDuplicatesAndAbsentNodes)
{
	reset_nodes();
	Tree tree;
	for (int i = 10; i < 20; i++) {
		tree.Insert(&sNodes[i]);
		sPresent[i] = true;
	}

	// Shares key 15 with a node in the tree, so Remove() must tell nodes apart by identity, not by
	// key.
	static TreeNode sTwin;
	sTwin.key = 15;
	EXPECT_FALSE(tree.Insert(&sTwin));
	EXPECT_FALSE(tree.Remove(&sTwin));
	EXPECT_FALSE(tree.Remove(&sNodes[5]));
	EXPECT_FALSE(tree.Remove(&sNodes[25]));
	EXPECT_TRUE(matches_model(tree));
}


TEST(IteratableSplayTree, RandomInsertionsAndRemovalsKeepTheOrder)
{
	reset_nodes();
	Tree tree;
	// The fixed seed makes a failure repeatable. It must not be 0, since these shifts and xors
	// would keep the state at 0.
	uint64 state = 0x5eed5eed5eed5eedull;
	for (int operation = 0; operation < 50000; operation++) {
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		int key = (int)((state >> 20) % kKeys);
		test_set_context("operation %d, key %d", operation, key);
		if (sPresent[key])
			ASSERT_TRUE(tree.Remove(&sNodes[key]));
		else
			ASSERT_TRUE(tree.Insert(&sNodes[key]));
		sPresent[key] = !sPresent[key];

		// The range includes kKeys itself, for which no lower bound exists.
		int query = (int)((state >> 40) % (kKeys + 1));
		ASSERT_EQ(tree.FindLowerBound(query), model_lower_bound(query));
		// A full walk visits up to 1000 nodes, so it runs only on every 97th operation.
		if (operation % 97 == 0) {
			ASSERT_TRUE(matches_model(tree));
			ASSERT_EQ(tree.First(), model_lower_bound(0));
		}
	}
	test_clear_context();
	EXPECT_TRUE(matches_model(tree));
}
