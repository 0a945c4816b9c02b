#ifndef KELVO_UTIL_SPLAY_TREE_H
#define KELVO_UTIL_SPLAY_TREE_H

// Intrusive top-down splay tree with unique keys. The Definition supplies:
//   typedef ... KeyType; typedef ... NodeType;
//   static KeyType GetKey(const NodeType* node);
//   static int Compare(const KeyType& key, const NodeType* node);
//     (negative when key sorts before the node, 0 when it is the node's)
//   static NodeType*& GetLeft(NodeType* node);
//   static NodeType*& GetRight(NodeType* node);
// IteratableSplayTree additionally threads its nodes in key order:
//   static NodeType*& GetListLink(NodeType* node);

#include <stddef.h>

template<typename Definition>
class SplayTree {
public:
	typedef typename Definition::KeyType KeyType;
	typedef typename Definition::NodeType NodeType;

	constexpr SplayTree() : fRoot(NULL) {}

	NodeType* Root() const { return fRoot; }

	// Fails when a node with the same key is in the tree already.
	bool Insert(NodeType* node)
	{
		KeyType key = Definition::GetKey(node);
		_Left(node) = NULL;
		_Right(node) = NULL;
		if (fRoot != NULL) {
			fRoot = _Splay(fRoot, key);
			int compare = Definition::Compare(key, fRoot);
			if (compare == 0)
				return false;
			if (compare < 0) {
				_Left(node) = _Left(fRoot);
				_Right(node) = fRoot;
				_Left(fRoot) = NULL;
			} else {
				_Right(node) = _Right(fRoot);
				_Left(node) = fRoot;
				_Right(fRoot) = NULL;
			}
		}
		fRoot = node;
		return true;
	}

	// Fails when the node is not in the tree. Its subtrees are joined under
	// the maximum of the left one, its predecessor, which becomes the root.
	bool Remove(NodeType* node)
	{
		if (fRoot == NULL)
			return false;
		KeyType key = Definition::GetKey(node);
		fRoot = _Splay(fRoot, key);
		if (fRoot != node)
			return false;

		if (_Left(node) == NULL) {
			fRoot = _Right(node);
		} else {
			// every key on the left sorts before the node's, so splaying
			// with it lifts the left maximum, which has no right child
			fRoot = _Splay(_Left(node), key);
			_Right(fRoot) = _Right(node);
		}
		_Left(node) = NULL;
		_Right(node) = NULL;
		return true;
	}

	// The node with the smallest key that does not sort before key.
	NodeType* FindLowerBound(const KeyType& key)
	{
		if (fRoot == NULL)
			return NULL;
		fRoot = _Splay(fRoot, key);

		NodeType* candidate = NULL;
		NodeType* node = fRoot;
		while (node != NULL) {
			int compare = Definition::Compare(key, node);
			if (compare == 0)
				return node;
			if (compare < 0) {
				candidate = node;
				node = _Left(node);
			} else
				node = _Right(node);
		}
		return candidate;
	}

private:
	static NodeType*& _Left(NodeType* node)
		{ return Definition::GetLeft(node); }
	static NodeType*& _Right(NodeType* node)
		{ return Definition::GetRight(node); }

	// Top-down splay: the node with the key, or the last one on the search
	// path, becomes the root of the subtree. Nodes passed on the way hang
	// from the two side trees, which are reassembled below the new root.
	static NodeType* _Splay(NodeType* node, const KeyType& key)
	{
		NodeType* leftTree = NULL;
		NodeType* rightTree = NULL;
		// the right link of the left tree's maximum, the left link of the
		// right tree's minimum
		NodeType** leftHook = &leftTree;
		NodeType** rightHook = &rightTree;

		for (;;) {
			int compare = Definition::Compare(key, node);
			if (compare < 0) {
				NodeType* left = _Left(node);
				if (left == NULL)
					break;
				if (Definition::Compare(key, left) < 0) {
					// zig-zig: rotate right first
					_Left(node) = _Right(left);
					_Right(left) = node;
					node = left;
					if (_Left(node) == NULL)
						break;
				}
				*rightHook = node;
				rightHook = &_Left(node);
				node = _Left(node);
			} else if (compare > 0) {
				NodeType* right = _Right(node);
				if (right == NULL)
					break;
				if (Definition::Compare(key, right) > 0) {
					// zig-zig: rotate left first
					_Right(node) = _Left(right);
					_Left(right) = node;
					node = right;
					if (_Right(node) == NULL)
						break;
				}
				*leftHook = node;
				leftHook = &_Right(node);
				node = _Right(node);
			} else
				break;
		}

		*leftHook = _Left(node);
		*rightHook = _Right(node);
		_Left(node) = leftTree;
		_Right(node) = rightTree;
		return node;
	}

	NodeType* fRoot;
};


// A splay tree that also knows its first node and links every node to its
// in-order successor, so that it can be walked without splaying.
template<typename Definition>
class IteratableSplayTree {
public:
	typedef typename Definition::KeyType KeyType;
	typedef typename Definition::NodeType NodeType;

	// Walks in key order. The node Next() returned may be removed before
	// the walk goes on.
	class Iterator {
	public:
		Iterator(const IteratableSplayTree* tree) : fNext(tree->fFirst) {}

		bool HasNext() const { return fNext != NULL; }

		NodeType* Next()
		{
			NodeType* node = fNext;
			fNext = Definition::GetListLink(node);
			return node;
		}

	private:
		NodeType* fNext;
	};

	constexpr IteratableSplayTree() : fFirst(NULL) {}

	NodeType* First() const { return fFirst; }

	bool Insert(NodeType* node)
	{
		if (!fTree.Insert(node))
			return false;

		// The node is the root now: its predecessor is the rightmost node
		// of its left subtree.
		NodeType* previous = Definition::GetLeft(node);
		if (previous == NULL) {
			_Next(node) = fFirst;
			fFirst = node;
			return true;
		}
		while (Definition::GetRight(previous) != NULL)
			previous = Definition::GetRight(previous);
		_Next(node) = _Next(previous);
		_Next(previous) = node;
		return true;
	}

	bool Remove(NodeType* node)
	{
		if (!fTree.Remove(node))
			return false;

		if (fFirst == node)
			fFirst = _Next(node);
		else {
			// A node with a predecessor had a left subtree; the removal
			// made the predecessor the root.
			_Next(fTree.Root()) = _Next(node);
		}
		_Next(node) = NULL;
		return true;
	}

	NodeType* FindLowerBound(const KeyType& key)
		{ return fTree.FindLowerBound(key); }

	Iterator GetIterator() const { return Iterator(this); }

private:
	static NodeType*& _Next(NodeType* node)
		{ return Definition::GetListLink(node); }

	SplayTree<Definition> fTree;
	NodeType* fFirst;
};

#endif
