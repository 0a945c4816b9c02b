// Thousands of damaged GPT disks, the same ones at every run: the module
// never reads beyond the disk (every image ends right before a page that
// cannot be touched, and every request is checked), and it either refuses
// a disk or yields children that lie inside it. The CRCs are mostly made to
// match the damage, so that the checks behind them are reached.

#include "gpt_test_disk.h"
#include "test.h"

using namespace gpt_test;

namespace {

const int32 kImageCount = 4000;


// xorshift64*, so that every run sees the same disks
class Random {
public:
	Random(uint64 seed) : fState(seed) {}

	uint64 Next()
	{
		fState ^= fState >> 12;
		fState ^= fState << 25;
		fState ^= fState >> 27;
		return fState * 0x2545f4914f6cdd1dull;
	}

	uint64 Below(uint64 limit) { return Next() % limit; }
	bool OneIn(uint64 count) { return Below(count) == 0; }

private:
	uint64 fState;
};


struct Layout {
	uint32 blockSize;
	size_t blocks;
	uint32 entryCount;
	uint32 entrySize;
};


Layout
random_layout(Random& random)
{
	static const uint32 kEntryCounts[] = { 128, 4, 16, 200 };
	Layout layout;
	layout.blockSize = random.OneIn(4) ? 4096 : 512;
	layout.entryCount = kEntryCounts[random.Below(4)];
	layout.entrySize = random.OneIn(4) ? 256 : 128;
	size_t arrayBlocks = ((size_t)layout.entryCount * layout.entrySize
		+ layout.blockSize - 1) / layout.blockSize;
	layout.blocks = 2 * arrayBlocks + 3 + random.Below(200);
	return layout;
}


void
add_random_entries(Random& random, TestDisk& disk, uint32 entryCount)
{
	static const guid* const kTypes[] = {
		&kLinuxType, &kBFSType, &kEFISystemType, &kUnknownType,
	};
	uint64 blocks = disk.LastBlock() + 1;
	uint32 count = random.Below(entryCount < 12 ? entryCount + 1 : 12);
	for (uint32 i = 0; i < count; i++) {
		uint64 start = random.Below(blocks);
		uint64 end = start + random.Below(blocks - start);
		disk.SetEntry(random.Below(entryCount), *kTypes[random.Below(4)],
			start, end, "fuzz");
	}
}


uint64
interesting_value(Random& random, uint64 blocks)
{
	switch (random.Below(12)) {
		case 0: return 0;
		case 1: return 1;
		case 2: return 2;
		case 3: return blocks - 1;
		case 4: return blocks;
		case 5: return blocks + 1;
		case 6: return 1ull << 55;
		case 7: return (1ull << 55) + 2;
		case 8: return 1ull << 63;
		case 9: return ~0ull;
		case 10: return random.Below(blocks * 2);
		default: return random.Next();
	}
}


void
store(uint8* field, uint32 size, uint64 value)
{
	memcpy(field, &value, size);
}


// A field of a header (offset, size), or of an entry.
struct Field {
	uint32 offset;
	uint32 size;
};

const Field kHeaderFields[] = {
	{ 8, 4 }, { 12, 4 }, { 24, 8 }, { 32, 8 }, { 40, 8 }, { 48, 8 },
	{ 72, 8 }, { 80, 4 }, { 84, 4 }, { 88, 4 },
};

const Field kEntryFields[] = {
	{ 0, 4 }, { 32, 8 }, { 40, 8 }, { 56, 2 }, { 58, 2 },
};


void
damage(Random& random, TestDisk& disk, const Layout& layout)
{
	uint64 blocks = disk.LastBlock() + 1;
	gpt_table_header* headers[] = { &disk.Primary(), &disk.Backup() };
	uint8* arrays[] = { disk.PrimaryArray(), disk.BackupArray() };

	int32 count = 1 + random.Below(4);
	for (int32 i = 0; i < count; i++) {
		switch (random.Below(5)) {
			case 0:
			{
				// any byte of the disk
				disk.Data()[random.Below(disk.Size())] ^= 1 << random.Below(8);
				break;
			}
			case 1:
			{
				// a header byte
				uint8* header = (uint8*)headers[random.Below(2)];
				header[random.Below(sizeof(gpt_table_header))]
					^= 1 << random.Below(8);
				break;
			}
			case 2:
			case 3:
			{
				const Field& field = kHeaderFields[random.Below(
					TEST_CASE_COUNT(kHeaderFields))];
				store((uint8*)headers[random.Below(2)] + field.offset,
					field.size, interesting_value(random, blocks));
				break;
			}
			default:
			{
				const Field& field = kEntryFields[random.Below(
					TEST_CASE_COUNT(kEntryFields))];
				uint8* entry = arrays[random.Below(2)]
					+ random.Below(layout.entryCount) * layout.entrySize;
				store(entry + field.offset, field.size,
					field.size == 8 ? interesting_value(random, blocks)
						: random.Next());
				break;
			}
		}
	}
}


// Makes a header's CRCs match what it now says, where its array lies on
// the disk.
void
match_crcs(TestDisk& disk, gpt_table_header& header)
{
	uint64 blocks = disk.LastBlock() + 1;
	uint64 arraySize = (uint64)header.entry_count * header.entry_size;
	uint64 arrayBlocks = (arraySize + disk.BlockSize() - 1) / disk.BlockSize();
	if (header.entries_block < blocks
		&& arrayBlocks <= blocks - header.entries_block) {
		header.entries_crc = gpt_crc(disk.Block(header.entries_block),
			arraySize);
	}
	TestDisk::UpdateHeaderCRC(header);
}


struct Outcome {
	int32 recognized;
	int32 dirty;
	int32 refused;
	int32 children;
};


void
check_image(Random& random, Outcome& outcome)
{
	Layout layout = random_layout(random);
	GuardedImage image(layout.blocks * layout.blockSize);
	ASSERT_TRUE(image.Data() != NULL);
	TestDisk disk(image.Data(), image.Size(), layout.blockSize,
		layout.entryCount, layout.entrySize);
	add_random_entries(random, disk, layout.entryCount);
	disk.Finish();
	damage(random, disk, layout);
	if (!random.OneIn(4))
		match_crcs(disk, disk.Primary());
	if (!random.OneIn(4))
		match_crcs(disk, disk.Backup());

	// some disks end inside a block, or before the table's end
	size_t size = image.Size();
	bool wholeBlocks = true;
	if (random.OneIn(8)) {
		size -= 1 + random.Below(size - 1);
		wholeBlocks = size % layout.blockSize == 0;
	}
	RecordingDisk node(image.Data() + image.Size() - size, size);
	memmove(image.Data() + image.Size() - size, image.Data(), size);

	ModuleRun run(&node, layout.blockSize);
	ASSERT_TRUE(run.IsReady());
	float priority = run.Identify();
	EXPECT_TRUE(priority < 0 || permille(priority) == 750
		|| permille(priority) == 960);

	if (priority >= 0) {
		ASSERT_TRUE(run.Header() != NULL);
		EXPECT_EQ(run.Scan(), STATUS_OK);
		const gpt_table_header& header = run.Header()->TableHeader();
		EXPECT_GE(header.entry_size, sizeof(gpt_partition_entry));
		EXPECT_LE((uint64)header.entry_count * header.entry_size,
			EFI::kMaxEntryArraySize);
		EXPECT_LE(run.ChildCount(), (int32)header.entry_count);
		for (int32 i = 0; i < run.ChildCount(); i++) {
			boot::Partition* child = run.ChildAt(i);
			EXPECT_GT(child->offset, 0);
			EXPECT_GT(child->size, 0);
			EXPECT_LE(child->offset, (int64)size - child->size);
			EXPECT_EQ(child->offset % layout.blockSize, 0);
		}
		outcome.recognized++;
		if (run.Header()->IsDirty())
			outcome.dirty++;
		outcome.children += run.ChildCount();
	} else {
		EXPECT_TRUE(run.Header() == NULL);
		outcome.refused++;
	}

	// a disk that ends inside a block may be asked for that whole block
	if (wholeBlocks)
		EXPECT_EQ(node.OutsideCount(), 0);
	for (int32 i = 0; i < node.ReadCount() && i < RecordingDisk::kMaxReads;
			i++) {
		EXPECT_GE(node.RequestAt(i).position, 0);
		EXPECT_LT(node.RequestAt(i).position, (off_t)size);
	}
	// no more than both headers and both arrays
	EXPECT_LE(node.ReadCount(), 4);
}

}	// namespace


TEST(GPTFuzz, DamagedDisksAreRefusedOrSplitInsideTheDisk)
{
	Random random(0x6b656c766f475054ull);
	Outcome outcome = {};
	for (int32 i = 0; i < kImageCount; i++) {
		test_set_context("image %d", (int)i);
		check_image(random, outcome);
		if (test_current_failed())
			break;
	}
	test_clear_context();

	// the damage reaches every outcome
	EXPECT_GT(outcome.recognized, kImageCount / 10);
	EXPECT_GT(outcome.dirty, kImageCount / 20);
	EXPECT_GT(outcome.refused, kImageCount / 10);
	EXPECT_GT(outcome.children, kImageCount);
}
