// Loading every file of a directory, each on its own: one that cannot be
// loaded does not keep the others from the kernel.

#include "directory_loading.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/platform.h>
#include <boot/vfs.h>

static const size_t kEntryNameBufferSize = 256;


status_code
load_directory_entries(int fd, directory_entry_loader load)
{
	Node* node = get_node_from(fd);
	if (node == NULL || (node->Type() & S_IFMT) != S_IFDIR) {
		close(fd);
		return STATUS_NO_SUCH_ENTRY;
	}
	Directory* directory = static_cast<Directory*>(node);
	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) < STATUS_OK) {
		close(fd);
		return STATUS_OK;
	}

	char name[kEntryNameBufferSize];
	while (directory->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK) {
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		status_code status = load(directory, name);
		if (status != STATUS_OK)
			dprintf("Could not load \"%s\" error %x\n", name, status);
	}

	directory->Close(cookie);
	close(fd);
	return STATUS_OK;
}
