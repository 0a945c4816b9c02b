// Building an image from a source tree.

#include "image_build.h"

#include "image_file.h"
#include "volume_placement.h"
#include "volume_writer.h"


// Fixes the volume's place before planning, because a numbered partition may supply its size, and
// checks that place once the planned size is known. Creating, writing and committing the image
// follow in that order, and the first failure stops the chain before the commit.
bool
image_build(const SourceEntry& root, const VolumeOptions& options,
	const ImageTarget& target, Error& error)
{
	// A copy, since the size may be filled in below while options stays unchanged.
	VolumeOptions volume = options;
	VolumePlacement placement;
	if (target.fAtOffset) {
		if (!volume_place(target.fPath, target.fOffset, target.fPartition,
				placement, error))
			return false;
		// a partition chosen by number is filled unless --size asks for less
		if (target.fPartition != 0 && volume.fSize == 0)
			volume.fSize = placement.fPartition.fSize;
	}
	VolumePlan plan;
	if (!plan.Plan(root, volume, error)
		|| !volume_placement_check(placement, target.fPath, plan.VolumeBytes(),
			error))
		return false;

	ImageFile image;
	bool created = target.fAtOffset
		? image.CreateCopy(target.fPath, placement.fOffset, plan.VolumeBytes(),
			error)
		: image.CreateNew(target.fPath, plan.VolumeBytes(), error);
	return created
		&& volume_write(plan, image.FileDescriptor(), placement.fOffset,
			target.fPath, error)
		&& image.Commit(error);
}
