// Walking a mounted volume whole (see volume_walk.h).

#include "volume_walk.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <boot/directory_walk.h>
#include <boot/entry_name.h>
#include <boot/vfs.h>

#include "memory_input.h"

namespace {

// The disk a volume input lies at the start of: room for a FAT32 volume
// of the smallest cluster count, whose structures the input holds.
const off_t kVolumeDiskSize = 64 << 20;


// visit() and walk_directory() call each other, once per level of the tree.
void walk_directory(Directory* directory, DirectoryWalk& walk);


void
read_file(Node* node)
{
	void* cookie;
	if (node->Open(&cookie, O_RDONLY) != STATUS_OK)
		return;
	// Static, so the 16 KiB stay off a stack that the recursion already uses; each read overwrites
	// the contents, which are never looked at.
	static uint8 buffer[16384];
	off_t position = 0;
	while (true) {
		ssize_t bytes = node->ReadAt(cookie, position, buffer, sizeof(buffer));
		if (bytes <= 0)
			break;
		position += bytes;
	}
	node->Close(cookie);
}


void
visit(Node* node, DirectoryWalk& walk)
{
	char name[256];
	node->GetName(name, sizeof(name));
	switch (node->Type() & S_IFMT) {
		case S_IFDIR:
			walk_directory((Directory*)node, walk);
			break;
		// A link's target is read but not followed, so the walk goes down through directories
		// alone.
		case S_IFLNK:
		{
			char target[1024];
			node->ReadLink(target, sizeof(target));
			break;
		}
		default:
			read_file(node);
			break;
	}
}


void
walk_directory(Directory* directory, DirectoryWalk& walk)
{
	// A refused directory is left out without Leave(), which pairs only with an Enter() that
	// succeeded, even when Open() then fails.
	if (walk.Enter(directory) != STATUS_OK)
		return;
	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) == STATUS_OK) {
		char name[256];
		while (directory->GetNextEntry(cookie, name, sizeof(name))
				== STATUS_OK) {
			if (!is_valid_entry_name(name))
				continue;
			Node* child = directory->LookupDontTraverse(name);
			if (child == NULL)
				continue;
			visit(child, walk);
			child->Release();
		}

		// the nodes as the listing hands them out, without lookups
		directory->Rewind(cookie);
		Node* node;
		while (directory->GetNextNode(cookie, &node) == STATUS_OK) {
			node->Size();
			node->Inode();
		}
		directory->Close(cookie);
	}
	walk.Leave();
}

}	// namespace


void
fuzz_walk_tree(Directory* root)
{
	DirectoryWalk walk;
	walk_directory(root, walk);
}


void
fuzz_mount_and_walk(const uint8* data, size_t size,
	file_system_module_info& module)
{
	MemoryInput input(data, size, kVolumeDiskSize);
	boot::Partition* partition = input.NewPartition();
	if (partition == NULL)
		return;

	// The identify hook is optional and its answer is ignored, so the mount is tried even on a
	// volume that identification would refuse.
	if (module.identify_file_system != NULL)
		module.identify_file_system(partition);
	Directory* root = NULL;
	if (module.get_file_system(partition, &root) == STATUS_OK) {
		fuzz_walk_tree(root);
		// The root goes first, then the partition, and the input's descriptor and disk last, when
		// the function returns.
		root->Release();
	}
	delete partition;
}
