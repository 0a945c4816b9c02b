// The BFS module of the partition scanner.

#include <new>

#include <boot/partitions.h>

#include "directory.h"
#include "volume.h"


static float
bfs_identify_file_system(boot::Partition* partition)
{
	// The volume lives only for this check and is gone when the score returns; mounting sets up
	// its own through the module entry below.
	BFS::Volume volume(partition);
	return volume.InitCheck() == STATUS_OK ? 0.8f : 0.0f;
}


file_system_module_info gBFSFileSystemModule = {
	"file_systems/bfs/v1",
	"BFS Filesystem",
	bfs_identify_file_system,
	mount_checked_volume<BFS::Volume, &BFS::Volume::RootNode>,
};
