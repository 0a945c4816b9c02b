// BFS volumes: mounted and walked whole.

#include "fuzz_target.h"
#include "volume_walk.h"


void
FuzzOneInput(const uint8* data, size_t size)
{
	fuzz_mount_and_walk(data, size, gBFSFileSystemModule);
}
