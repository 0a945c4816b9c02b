// The chain of directories a walk is inside.

#include <boot/directory_walk.h>

#include <assert.h>


// Keeps the open directories as a stack of volume and inode pairs, so that Enter refuses one the
// walk is already inside; each successful Enter needs one Leave.
DirectoryWalk::DirectoryWalk()
	:
	fDepth(0)
{
}


status_code
DirectoryWalk::Enter(Directory* directory)
{
	Directory* volume = directory;
	// Inodes are unique only within a volume; below gRoot each directory starts its own, deeper
	// ones inherit it.
	if (fDepth > 0 && fLevels[fDepth - 1].volume != gRoot)
		volume = fLevels[fDepth - 1].volume;
	ino_t inode = directory->Inode();

	for (int32 i = 0; i < fDepth; i++) {
		if (fLevels[i].volume == volume && fLevels[i].inode == inode)
			return STATUS_BAD_DATA;
	}
	if (fDepth == kMaxDepth)
		return STATUS_NAME_TOO_LONG;

	fLevels[fDepth].volume = volume;
	fLevels[fDepth].inode = inode;
	fDepth++;
	return STATUS_OK;
}


void
DirectoryWalk::Leave()
{
	assert(fDepth > 0);
	fDepth--;
}
