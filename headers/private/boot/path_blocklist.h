#ifndef KELVO_BOOT_PATH_BLOCKLIST_H
#define KELVO_BOOT_PATH_BLOCKLIST_H

// The paths below the system directory that the user chose to disable.

#include <system/defs.h>

class Directory;

class PathBlocklist {
public:
	PathBlocklist();
	~PathBlocklist();
};

status_code packagefs_apply_path_blocklist(Directory* systemDirectory,
	const PathBlocklist& pathBlocklist);

#endif
