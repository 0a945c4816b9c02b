#ifndef KELVO_LOADER_DIRECTORY_LOADING_H
#define KELVO_LOADER_DIRECTORY_LOADING_H

// Loading every file of a directory for the kernel: the modules of an
// add-on directory, the driver settings files.

#include <system/defs.h>

class Directory;

typedef status_code (*directory_entry_loader)(Directory* directory,
	const char* name);

// Calls load for each entry of the directory open on fd, "." and ".." left
// out; an entry that fails is logged and the others follow. Closes fd.
// STATUS_NO_SUCH_ENTRY when fd is no directory; STATUS_OK otherwise, also
// when the directory cannot be listed.
status_code load_directory_entries(int fd, directory_entry_loader load);

#endif
