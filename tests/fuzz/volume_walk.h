#ifndef KELVO_FUZZ_VOLUME_WALK_H
#define KELVO_FUZZ_VOLUME_WALK_H

// The volume targets mount their input with one file-system module and walk
// all of it, so that the whole reader is reached and not only the mount.

#include <boot/partitions.h>
#include <system/defs.h>

// Mounts the bytes as a partition with the module and, when it accepts
// them, lists every directory, looks up and reads every file and link.
void fuzz_mount_and_walk(const uint8* data, size_t size,
	file_system_module_info& module);

// Lists every directory below root, looks up every entry, reads every file
// whole and every link's target.
void fuzz_walk_tree(Directory* root);

#endif
