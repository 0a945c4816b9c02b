#ifndef KELVO_BOOT_DIRECTORY_WALK_H
#define KELVO_BOOT_DIRECTORY_WALK_H

// The chain of directories a walk over the tree is inside, from where it
// started down to the directory it lists now. A walk enters each directory
// before it lists it and leaves it afterwards; Enter refuses a directory the
// walk is already inside, since a corrupt file system can list a directory
// within itself (a "." entry under another name, a subdirectory whose data
// is its parent's), and a walk that descended again would never end. The
// depth is bounded as well.
//
// Directories are told apart by volume and inode, not by node: file systems
// make a new node for every lookup. A volume is known by the directory
// through which the walk entered it: the root of a volume when the walk came
// from gRoot, otherwise the directory where the walk started (gRoot, when it
// started there, is a volume of its own). Walks do not follow links and a
// file system lists only its own nodes, so every directory below that one
// lies on the same volume.

#include <boot/vfs.h>

class DirectoryWalk {
public:
	// Deeper than the trees the loader boots from, and shallow enough for a
	// walk that recurses once per level on the loader's stack.
	static const int32 kMaxDepth = 128;

	DirectoryWalk();

	// Enters a directory listed in the current one; the first one entered
	// is where the walk starts. STATUS_BAD_DATA when the walk is already
	// inside the directory, STATUS_NAME_TOO_LONG when it would be more than
	// kMaxDepth directories deep; the walk then stays where it was.
	status_code Enter(Directory* directory);
	// Back to the directory entered before the last one still entered.
	void Leave();

	// The directories entered and not left.
	int32 Depth() const { return fDepth; }

private:
	struct Level {
		Directory* volume;
		ino_t inode;
	};

	Level fLevels[kMaxDepth];
	int32 fDepth;
};

#endif
