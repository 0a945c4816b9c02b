#ifndef KELVO_PACKAGEFS_VFS_NODES_H
#define KELVO_PACKAGEFS_VFS_NODES_H

// The VFS nodes that show a mounted package's tree. They are made anew for
// every lookup and listing; each holds a reference on the volume, so that
// the package stays mounted while any of them lives. Writing is refused.

#include <string.h>
#include <sys/stat.h>

#include <boot/vfs.h>

#include "package_tree.h"

namespace PackageFS {

// What the three kinds of node share: the tree node they show, the volume
// reference, and the name, type and number of the tree node.
template<typename Base, typename TreeNode>
class NodeView : public Base {
public:
	NodeView(TreeNode* node)
		:
		fNode(node)
	{
		fNode->Volume()->AcquireReference();
	}

	virtual ~NodeView()
	{
		fNode->Volume()->ReleaseReference();
	}

	// the name, cut to the buffer
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const
	{
		strlcpy(nameBuffer, fNode->Name(), bufferSize);
		return STATUS_OK;
	}

	virtual int32 Type() const { return fNode->Mode() & S_IFMT; }
	virtual ino_t Inode() const { return fNode->ID(); }

	TreeNode* Shown() const { return fNode; }

protected:
	TreeNode* fNode;
};


class File : public NodeView< ::Node, PackageFile> {
public:
	File(PackageFile* file) : NodeView(file) {}

	// The cookie is a reader of the file's data; write-only opens are
	// refused with STATUS_NOT_ALLOWED.
	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual off_t Size() const;
};


class Symlink : public NodeView< ::Node, PackageSymlink> {
public:
	Symlink(PackageSymlink* symlink) : NodeView(symlink) {}

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	// The target with its NUL (Node::_CopyLinkTarget).
	virtual status_code ReadLink(char* buffer, size_t bufferSize);
	// the target's length with its NUL
	virtual off_t Size() const;
};


class Directory : public NodeView< ::Directory, PackageDirectory> {
public:
	Directory(PackageDirectory* directory) : NodeView(directory) {}

	virtual status_code Open(void** cookie, int mode);
	virtual status_code Close(void* cookie);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	// "." and ".." (the root's is the root), else the first entry of the
	// name; a new node with the caller's reference, or null.
	virtual ::Node* LookupDontTraverse(const char* name);
	// The entries in package order, without "." and "..".
	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	// The node comes without a reference for the caller: the cookie holds
	// the one handed out last.
	virtual status_code GetNextNode(void* cookie, ::Node** node);
	virtual status_code Rewind(void* cookie);
	virtual bool IsEmpty();

private:
	struct Cookie;
};


// The VFS node for a tree node, with the caller's reference:
// STATUS_INVALID_ARGUMENT for a null node or one of another file type,
// STATUS_NO_MEMORY when it cannot be made.
status_code create_node(PackageNode* packageNode, ::Node*& node);

}	// namespace PackageFS

#endif
