// The VFS node of the class that matches a tree node's file type.

#include "vfs_nodes.h"

#include <new>
#include <sys/stat.h>

namespace PackageFS {

status_code
create_node(PackageNode* packageNode, ::Node*& node)
{
	if (packageNode == NULL)
		return STATUS_INVALID_ARGUMENT;

	::Node* created;
	switch (packageNode->Mode() & S_IFMT) {
		case S_IFREG:
			created = new(std::nothrow) File(
				static_cast<PackageFile*>(packageNode));
			break;
		case S_IFLNK:
			created = new(std::nothrow) Symlink(
				static_cast<PackageSymlink*>(packageNode));
			break;
		case S_IFDIR:
			created = new(std::nothrow) Directory(
				static_cast<PackageDirectory*>(packageNode));
			break;
		default:
			return STATUS_INVALID_ARGUMENT;
	}
	if (created == NULL)
		return STATUS_NO_MEMORY;
	node = created;
	return STATUS_OK;
}

}	// namespace PackageFS
