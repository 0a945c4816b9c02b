// The BFS module of the partition scanner.

#include <new>

#include <boot/partitions.h>

#include "directory.h"
#include "volume.h"


static float
bfs_identify_file_system(boot::Partition* partition)
{
	BFS::Volume volume(partition);
	return volume.InitCheck() == STATUS_OK ? 0.8f : 0.0f;
}


// A mounted volume stays for as long as the loader runs: its nodes point
// to it.
static status_code
bfs_get_file_system(boot::Partition* partition, Directory** _root)
{
	BFS::Volume* volume = new(std::nothrow) BFS::Volume(partition);
	if (volume == NULL)
		return STATUS_NO_MEMORY;
	if (volume->InitCheck() != STATUS_OK) {
		delete volume;
		return STATUS_ERROR;
	}
	*_root = volume->RootNode();
	return STATUS_OK;
}


file_system_module_info gBFSFileSystemModule = {
	"file_systems/bfs/v1",
	"BFS Filesystem",
	bfs_identify_file_system,
	bfs_get_file_system,
};
