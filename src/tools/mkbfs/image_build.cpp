// Building an image from a source tree.

#include "image_build.h"

#include "image_file.h"
#include "volume_writer.h"


bool
image_build(const SourceNode& root, const VolumeOptions& options,
	const ImageTarget& target, Error& error)
{
	VolumePlan plan;
	if (!plan.Plan(root, options, error))
		return false;

	ImageFile image;
	bool created = target.fAtOffset
		? image.CreateCopy(target.fPath, target.fOffset, plan.VolumeBytes(),
			error)
		: image.CreateNew(target.fPath, plan.VolumeBytes(), error);
	return created
		&& volume_write(plan, image.FileDescriptor(),
			target.fAtOffset ? target.fOffset : 0, target.fPath, error)
		&& image.Commit(error);
}
