// Thousands of damaged partition tables, made from valid ones with a fixed
// seed: the scanner never reads outside the disk, reads a bounded number of
// blocks, and what it keeps of each disk lies inside it.

#include <string.h>

#include <partitioning_systems/intel_partition_map.h>

#include "intel_disk.h"

namespace {

static const size_t kDiskSize = 1 * kMiB;
static const uint32 kDiskSectors = kDiskSize / kSector;
static uint8 sImage[kDiskSize];

static const int kIterations = 4000;

// The most reads of one identification: the master boot record and 128
// records for each of four extended partitions, two reads per table.
static const int32 kMaxReadsPerMap = 2 * (1 + 4 * 128);


class Random {
public:
	Random(uint64 seed) : fState(seed) {}

	uint32 Next()
	{
		fState ^= fState << 13;
		fState ^= fState >> 7;
		fState ^= fState << 17;
		return (uint32)(fState >> 16);
	}

	uint32 Below(uint32 limit) { return Next() % limit; }

private:
	uint64 fState;
};


// The positions of the tables of the image being damaged.
struct Tables {
	int64 positions[8];
	int count;
};


void
build_primaries(Tables& tables)
{
	write_entry(sImage, 0, 0, 0x83, 64, 256, 0x80);
	write_entry(sImage, 0, 1, 0x07, 320, 256);
	write_entry(sImage, 0, 2, 0x0c, 576, 512);
	write_entry(sImage, 0, 3, 0x82, 1088, 960);
	tables.count = 1;
}


void
build_extended(Tables& tables)
{
	write_entry(sImage, 0, 0, 0x83, 64, 128);
	write_entry(sImage, 0, 1, 0x0f, 256, 1536);
	write_entry(sImage, 0, 2, 0x07, 1792, 256);
	static const LogicalLayout kLogicals[] = {
		{ 0, 1, 100, 0x83 }, { 128, 4, 100, 0x07 }, { 256, 1, 200, 0x0c },
		{ 512, 16, 64, 0x82 }, { 640, 1, 300, 0xeb }, { 1024, 8, 500, 0x83 },
	};
	write_chain(sImage, 256, kLogicals, 6);
	tables.count = 7;
	for (int i = 0; i < 6; i++)
		tables.positions[1 + i] = (256 + kLogicals[i].tableSector) * kSector;
}


// two extended partitions, the second with a chain that loops
void
build_looping(Tables& tables)
{
	write_entry(sImage, 0, 0, 0x05, 64, 512);
	write_entry(sImage, 0, 1, 0x85, 1024, 512);
	static const LogicalLayout kLogicals[] = {
		{ 0, 1, 100, 0x83 }, { 200, 1, 100, 0x83 },
	};
	write_chain(sImage, 64, kLogicals, 2);
	write_chain(sImage, 1024, kLogicals, 2);
	write_entry(sImage, (1024 + 200) * kSector, 1, 0x05, 0, 101);
	tables.count = 5;
	tables.positions[1] = 64 * kSector;
	tables.positions[2] = (64 + 200) * kSector;
	tables.positions[3] = 1024 * kSector;
	tables.positions[4] = (1024 + 200) * kSector;
}


// a primary whose first block holds another map
void
build_nested(Tables& tables)
{
	write_entry(sImage, 0, 0, 0x0c, 64, 1024);
	write_entry(sImage, 0, 1, 0x05, 1088, 512);
	static const LogicalLayout kLogicals[] = { { 0, 1, 100, 0x83 } };
	write_chain(sImage, 1088, kLogicals, 1);
	sign_table(sImage, 64 * kSector);
	write_entry(sImage, 64 * kSector, 0, 0x83, 16, 64);
	write_entry(sImage, 64 * kSector, 1, 0x05, 128, 256);
	tables.count = 3;
	tables.positions[1] = 1088 * kSector;
	tables.positions[2] = 64 * kSector;
}


void (* const kBuilders[])(Tables&) = {
	build_primaries, build_extended, build_looping, build_nested,
};


uint32
interesting_value(Random& random)
{
	switch (random.Below(8)) {
		case 0:
			return 0;
		case 1:
			return 1;
		case 2:
			return 0xffffffff;
		case 3:
			return 0x80000000 + random.Below(2);
		case 4:
			return kDiskSectors - random.Below(4);
		case 5:
			return kDiskSectors + random.Below(4);
		case 6:
			return random.Below(kDiskSectors);
		default:
			return random.Next();
	}
}


void
write_field(uint8* field, uint32 value)
{
	for (int i = 0; i < 4; i++)
		field[i] = (uint8)(value >> (8 * i));
}


void
damage(Random& random, const Tables& tables)
{
	int64 table = tables.positions[random.Below(tables.count)];
	uint8* entry = sImage + table + 446 + random.Below(4) * 16;
	switch (random.Below(7)) {
		case 0:
			sImage[table + 446 + random.Below(66)] = (uint8)random.Next();
			break;
		case 1:
			write_field(entry + 8, interesting_value(random));
			break;
		case 2:
			write_field(entry + 12, interesting_value(random));
			break;
		case 3:
		{
			static const uint8 kTypes[] = { 0, 0x05, 0x0f, 0x85, 0x83, 0x07 };
			entry[4] = random.Below(4) == 0
				? (uint8)random.Next() : kTypes[random.Below(6)];
			break;
		}
		case 4:
		{
			// a link to another table of the image, which may close a loop
			int64 target = tables.positions[random.Below(tables.count)];
			entry[4] = 0x05;
			write_field(entry + 8, (uint32)(target / kSector)
				- (uint32)random.Below(2) * 64);
			write_field(entry + 12, 1 + random.Below(64));
			break;
		}
		case 5:
			sImage[table + 510 + random.Below(2)] ^= 1 << random.Below(8);
			break;
		default:
			memcpy(sImage + table + kSector, "EFI PART", 8);
			break;
	}
}


// Mostly the whole image; sometimes a device that ends early, also in the
// middle of a block.
size_t
disk_size(Random& random)
{
	switch (random.Below(8)) {
		case 0:
			return 512 + random.Below(16);
		case 1:
			return random.Below(kDiskSize) + 1;
		case 2:
			return (random.Below(kDiskSectors) + 1) * kSector;
		default:
			return kDiskSize;
	}
}


bool
partitions_lie_inside(int64 diskSize)
{
	bool inside = true;
	for (NodeList::Iterator iterator = gPartitions.GetIterator();
			Node* node = iterator.Next();) {
		boot::Partition* partition = (boot::Partition*)node;
		if (partition->offset < 0 || partition->size < 0
			|| partition->offset > diskSize
			|| partition->size > diskSize - partition->offset) {
			inside = false;
		}
	}
	return inside;
}


int32
count_partitions()
{
	int32 count = 0;
	for (NodeList::Iterator iterator = gPartitions.GetIterator();
			iterator.Next() != NULL;) {
		count++;
	}
	return count;
}

}	// namespace


TEST(IntelFuzz, DamagedMapsStayInsideTheDisk)
{
	memory_tree_reset_vfs();
	clear_partitions();
	scan_with_intel_modules_only();
	Random random(0x5eed1234abcdULL);
	int accepted = 0;
	int refused = 0;
	for (int iteration = 0; iteration < kIterations; iteration++) {
		test_set_context("iteration %d", iteration);
		memset(sImage, 0, sizeof(sImage));
		sign_table(sImage, 0);
		Tables tables = { { 0 }, 0 };
		kBuilders[random.Below(TEST_CASE_COUNT(kBuilders))](tables);
		int damages = 1 + random.Below(6);
		for (int i = 0; i < damages; i++)
			damage(random, tables);

		size_t size = disk_size(random);
		WatchedDisk disk(sImage, size);
		ASSERT_EQ(add_partitions_for(&disk, false), STATUS_OK);
		ASSERT_EQ(disk.OutsideReads(), 0);
		ASSERT_TRUE(partitions_lie_inside(size));
		// every partition found was probed as a map of its own at most once
		int32 partitionCount = count_partitions();
		ASSERT_LE(disk.Reads(), kMaxReadsPerMap * (1 + partitionCount));

		// the unrecognised device itself stays, nothing else
		boot::Partition* first = (boot::Partition*)gPartitions.Head();
		if (partitionCount == 1 && first->offset == 0 && first->size
				== (int64)size && first->content_type == NULL) {
			refused++;
		} else
			accepted++;
		clear_partitions();
	}
	test_clear_context();

	// both outcomes are common, or the damage would not test much
	EXPECT_GT(accepted, kIterations / 10);
	EXPECT_GT(refused, kIterations / 10);
}


// The block size comes from the caller; whatever it is, the entries of an
// accepted map lie inside the session.
TEST(IntelFuzz, AnyBlockSizeKeepsEntriesInsideTheSession)
{
	static const uint32 kBlockSizes[]
		= { 0, 1, 512, 4096, 1 << 20, 0x80000000, 0xffffffff };
	memory_tree_reset_vfs();
	clear_partitions();
	Random random(0xb10c5);
	for (int iteration = 0; iteration < kIterations / 4; iteration++) {
		test_set_context("iteration %d", iteration);
		memset(sImage, 0, sizeof(sImage));
		sign_table(sImage, 0);
		Tables tables = { { 0 }, 0 };
		kBuilders[random.Below(TEST_CASE_COUNT(kBuilders))](tables);
		int damages = random.Below(4);
		for (int i = 0; i < damages; i++)
			damage(random, tables);

		WatchedDisk disk(sImage, kDiskSize);
		Device device(&disk);
		ASSERT_TRUE(device.IsValid());
		device.Partition()->block_size
			= kBlockSizes[random.Below(TEST_CASE_COUNT(kBlockSizes))];
		void* cookie = NULL;
		float priority = gIntelPartitionMapModule.identify_partition(
			device.FD(), device.Partition(), &cookie);
		ASSERT_EQ(disk.OutsideReads(), 0);
		ASSERT_LE(disk.Reads(), kMaxReadsPerMap);
		if (priority < 0)
			continue;

		Intel::PartitionMap* map = (Intel::PartitionMap*)cookie;
		for (int32 i = 0; i < map->CountPartitions(); i++) {
			Intel::Partition* partition = map->PartitionAt(i);
			EXPECT_GE(partition->Offset(), 0);
			EXPECT_GE(partition->Size(), 0);
			EXPECT_LE(partition->Size(), (int64)kDiskSize - partition->Offset());
		}
		gIntelPartitionMapModule.free_identify_partition_cookie(
			device.Partition(), cookie);
	}
	test_clear_context();
}
