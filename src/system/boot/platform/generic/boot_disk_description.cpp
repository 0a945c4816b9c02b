// The disk identifier of the boot-volume message.

#include "boot_disk_description.h"

#include <string.h>

#include <boot/vfs.h>
#include <util/KMessage.h>

namespace {

// the record the kernel finds the boot disk again by
struct disk_identifier {
	int32 bus_type;
	int32 device_type;
	uint8 bus_specific[3];
	int64 size;
	struct {
		int64 offset;
		uint32 sum;
	} KELVO_PACKED check_sums[5];
} KELVO_PACKED;

static_assert(sizeof(disk_identifier) == 79, "the disk identifier is 79 bytes");

const int32 kBootMethodHardDisk = 0;
const size_t kCheckSumBlockSize = 512;


// The sum of the little-endian words of what a block holds, the rest of the
// block counting as zeroes.
uint32
check_sum(Node* device, off_t offset)
{
	uint8 block[kCheckSumBlockSize] = {};
	ssize_t bytesRead = device->ReadAt(NULL, offset, block, sizeof(block));
	if (bytesRead <= 0)
		return 0;
	uint32 sum = 0;
	for (ssize_t i = 0; i < (bytesRead + 3) / 4; i++) {
		uint32 word;
		memcpy(&word, block + i * 4, 4);
		sum += word;
	}
	return sum;
}


off_t
check_sum_offset(int32 k, int64 size, int64 clock)
{
	switch (k) {
		case 0:
			return 0;
		case 1:
			return 512;
		case 2:
		case 3:
			return k * 2048 + size / 1024;
		default:
		{
			// a disk without a whole block has only block 0 to offer
			int64 blocks = size / (int64)kCheckSumBlockSize;
			return blocks > 0
				? (uint64)(clock + 4) % blocks * kCheckSumBlockSize : 0;
		}
	}
}

}	// namespace


status_code
describe_boot_disk(Node* device, int64 clock)
{
	disk_identifier identifier = {};
	identifier.size = device->Size();
	for (int32 k = 0; k < 5; k++) {
		off_t offset = check_sum_offset(k, identifier.size, clock);
		identifier.check_sums[k].offset = offset;
		identifier.check_sums[k].sum = check_sum(device, offset);
	}

	int32 bootMethod = kBootMethodHardDisk;
	status_code status = gBootVolume.SetData("boot method", kInt32Type,
		&bootMethod, sizeof(bootMethod));
	if (status == STATUS_OK) {
		status = gBootVolume.SetData("disk identifier", kRawType, &identifier,
			sizeof(identifier));
	}
	return status;
}
