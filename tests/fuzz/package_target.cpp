// Package files: mounted as the system package is, and walked whole.

#include <boot/packagefs.h>

#include "fuzz_target.h"
#include "memory_input.h"
#include "volume_walk.h"


void
FuzzOneInput(const uint8* data, size_t size)
{
	MemoryInput input(data, size);
	if (input.FD() < 0)
		return;
	Directory* root;
	if (packagefs_mount_file(input.FD(), NULL, root) == STATUS_OK) {
		fuzz_walk_tree(root);
		root->Release();
	}
}
