// Placing a volume inside a partitioned disk image.

#include "volume_placement.h"

// Chooses the byte offset of a volume in an image and checks that the volume fits there.
// volume_place looks up a partition by number or by starting offset and lets place_in turn the
// result into a placement or an error. volume_placement_check then compares the volume's size with
// the partition recorded in that placement.
static const int64_t kAlignment = 512;


static bool
place_in(const ImagePartition* partition, const PartitionTable& table,
	const std::string& imagePath, const std::string& missing,
	VolumePlacement& placement, Error& error)
{
	// Both lookups return null when nothing matches; `missing` is the message for the kind of
	// lookup that was made.
	if (partition == nullptr)
		return error.Set(imagePath, missing);
	if (partition->fExtended) {
		return error.Set(imagePath, std::string("its ") + table.KindName()
			+ " partition " + std::to_string(partition->fNumber)
			+ " is an extended partition, the container of the logical ones");
	}
	placement.fOffset = partition->fOffset;
	placement.fPartition = *partition;
	return true;
}


bool
volume_place(const std::string& imagePath, int64_t offset,
	uint32_t partition, VolumePlacement& placement, Error& error)
{
	placement = VolumePlacement();
	// The offset counts only when no partition number is given. For example, 1048576 passes, while
	// 1000 leaves a remainder of 488 and is refused.
	if (partition == 0 && offset % kAlignment != 0) {
		return error.Set("--partition-offset " + std::to_string(offset),
			"not a multiple of " + std::to_string(kAlignment));
	}
	PartitionTable table;
	if (!partition_table_read(imagePath, table, error))
		return false;

	if (partition != 0) {
		if (table.fKind == PartitionTable::kNone)
			return error.Set(imagePath, "holds no GPT or MBR partition table");
		return place_in(table.Find(partition), table, imagePath,
			std::string("its ") + table.KindName() + " has no partition "
				+ std::to_string(partition), placement, error);
	}
	// fPartition keeps its number 0 here, which makes volume_placement_check accept a volume of
	// any size.
	if (table.fKind == PartitionTable::kNone) {
		placement.fOffset = offset;
		return true;
	}
	return place_in(table.FindStartingAt(offset), table, imagePath,
		std::string("no partition of its ") + table.KindName()
			+ " starts at byte " + std::to_string(offset), placement, error);
}


bool
volume_placement_check(const VolumePlacement& placement,
	const std::string& imagePath, int64_t bytes, Error& error)
{
	const ImagePartition& partition = placement.fPartition;
	if (partition.fNumber == 0 || bytes <= partition.fSize)
		return true;
	return error.Set(imagePath, "a volume of " + std::to_string(bytes)
		+ " bytes does not fit in partition "
		+ std::to_string(partition.fNumber) + " ("
		+ std::to_string(partition.fSize) + " bytes at offset "
		+ std::to_string(partition.fOffset) + ")");
}
