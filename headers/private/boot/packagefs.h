#ifndef KELVO_BOOT_PACKAGEFS_H
#define KELVO_BOOT_PACKAGEFS_H

// The package file system: a package file mounted read-only as a directory
// tree of the VFS. The path blocklist is applied to a mounted package by
// packagefs_apply_path_blocklist (boot/path_blocklist.h).

#include <system/defs.h>

class Directory;

// Mounts the package file open on fd (which the caller may close
// afterwards). The entries that the settings file "settings/packages"
// below systemDirectory (may be null) blocks for the system package are
// left out. On success root receives the package's root directory with a
// reference for the caller; the package stays mounted while any node of
// it lives.
status_code packagefs_mount_file(int fd, Directory* systemDirectory,
	Directory*& root);

#endif
