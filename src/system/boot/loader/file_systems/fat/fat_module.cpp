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


file_system_module_info gFATFileSystemModule = {
	"file_systems/dosfs/v1",
	"FAT32 Filesystem",
	dosfs_identify_file_system,
	mount_checked_volume<FATFS::Volume, &FATFS::Volume::Root>,
};
