// The file-system module of tar archives. It identifies nothing: the
// scanner offers it only the partitions it mounts with every module.

#include "tarfs.h"

#include <new>


status_code
tarfs_get_file_system(boot::Partition* partition, Directory** _root)
{
	TarFS::Volume* volume = new(std::nothrow) TarFS::Volume;
	if (volume == NULL)
		return STATUS_NO_MEMORY;

	if (volume->Init(partition) < 0) {
		delete volume;
		return STATUS_ERROR;
	}

	*_root = volume;
	return STATUS_OK;
}


file_system_module_info gTarFileSystemModule = {
	"file_systems/tarfs/v1",
	"TAR Filesystem",
	NULL,
	tarfs_get_file_system,
};
