// The nodes of a mounted package's tree, and the removal of paths from it.

#include "package_tree.h"

#include <stdlib.h>
#include <string.h>

#include <support/StringHash.h>

namespace PackageFS {

// Keeps a package's entries as a tree in which each directory owns its children through a linked
// list. A node is constructed first and gets its name, parent and number from Init, which also
// stores the name's hash for lookups to compare before the name itself. Removing a path descends
// one component per directory.
static const uint32 kWritePermissions = 0222;


// Permissions of 0755 are kept as 0555; the file type bits stay.
PackageNode::PackageNode(PackageVolume* volume, uint32 mode)
	:
	fVolume(volume),
	fParentDirectory(NULL),
	fName(NULL),
	fID(0),
	fMode(mode & ~kWritePermissions),
	fNameHash(0),
	fModifiedTimeSeconds(0),
	fModifiedTimeNanoseconds(0)
{
}


PackageNode::~PackageNode()
{
	free(fName);
}


void
PackageNode::RemoveEntry(const char* path)
{
}


status_code
PackageNode::Init(PackageDirectory* parent, const char* name, ino_t id)
{
	fName = strdup(name);
	if (fName == NULL)
		return STATUS_NO_MEMORY;
	// SIZE_MAX lets the hash run to the NUL. It must equal what FindEntry computes from an
	// explicit length, or lookups would miss the node.
	fNameHash = hash_hash_string_part(fName, SIZE_MAX);
	fParentDirectory = parent;
	fID = id;
	return STATUS_OK;
}


PackageFile::PackageFile(PackageVolume* volume, uint32 mode,
	const BPackageData& data)
	:
	PackageNode(volume, mode),
	fData(data)
{
}


PackageSymlink::PackageSymlink(PackageVolume* volume, uint32 mode)
	:
	PackageNode(volume, mode),
	fSymlinkPath(NULL)
{
}


PackageSymlink::~PackageSymlink()
{
	free(fSymlinkPath);
}


status_code
PackageSymlink::SetSymlinkPath(const char* path)
{
	fSymlinkPath = strdup(path);
	return fSymlinkPath != NULL ? STATUS_OK : STATUS_NO_MEMORY;
}


PackageDirectory::PackageDirectory(PackageVolume* volume, uint32 mode)
	:
	PackageNode(volume, mode)
{
}


PackageDirectory::~PackageDirectory()
{
	while (PackageNode* node = fEntries.RemoveHead())
		delete node;
}


void
PackageDirectory::RemoveEntry(const char* path)
{
	const char* slash = strchr(path, '/');
	size_t length = slash != NULL ? (size_t)(slash - path) : strlen(path);
	PackageNode* node = FindEntry(path, length);
	if (node == NULL)
		return;
	if (slash != NULL) {
		// For a file or symlink in mid-path this is the base method, so nothing is removed.
		node->RemoveEntry(slash + 1);
		return;
	}
	// Unlink first, as the list's links lie inside the node.
	fEntries.Remove(node);
	delete node;
}


PackageNode*
PackageDirectory::FindEntry(const char* name, size_t length) const
{
	uint32 hash = hash_hash_string_part(name, length);
	for (PackageNode* node = fEntries.Head(); node != NULL;
			node = fEntries.GetNext(node)) {
		if (node->NameHash() == hash
			&& strncmp(node->Name(), name, length) == 0
			&& node->Name()[length] == '\0') {
			return node;
		}
	}
	return NULL;
}

}	// namespace PackageFS
