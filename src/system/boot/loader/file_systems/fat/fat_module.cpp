// The FAT file system as a module of the partition scanner.

#include <new>

#include <boot/partitions.h>

#include "directory.h"
#include "volume.h"

static const float kFATPriority = 0.8f;


static float
dosfs_identify_file_system(boot::Partition* partition)
{
	FATFS::Volume volume(partition);
	return volume.InitCheck() == STATUS_OK ? kFATPriority : 0.0f;
}


// A mounted volume is never unmounted: its root and every node made from it
// point to it.
static status_code
dosfs_get_file_system(boot::Partition* partition, Directory** _root)
{
	FATFS::Volume* volume = new(std::nothrow) FATFS::Volume(partition);
	if (volume == NULL)
		return STATUS_NO_MEMORY;
	if (volume->InitCheck() != STATUS_OK) {
		delete volume;
		return STATUS_ERROR;
	}
	*_root = volume->Root();
	return STATUS_OK;
}


file_system_module_info gFATFileSystemModule = {
	"file_systems/dosfs/v1",
	"FAT32 Filesystem",
	dosfs_identify_file_system,
	dosfs_get_file_system,
};
