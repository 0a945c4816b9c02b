// Reading a GPT: which headers and arrays are read in which order, the
// backup fallbacks and their priorities, and the refusal of tables whose CRCs
// match but whose geometry cannot be right.

#include <stdio.h>

#include "gpt_test_disk.h"
#include "test.h"

using namespace gpt_test;

namespace {

// The values belong to a 512-byte-block disk with 128 entries of 128 bytes: the array takes 16384
// bytes, or 32 blocks. The backup header sits in block 127 and the backup array in blocks 95 to
// 126, right before it. Tests with other block sizes or entry counts cannot use kBackupArrayBlock.
const size_t kDiskBlocks = 128;
const uint64 kLastBlock = kDiskBlocks - 1;
const uint64 kBackupArrayBlock = kLastBlock - 32;
const size_t kArraySize = 128 * 128;


// A disk whose table was laid out on its first tableBlocks blocks, in
// guarded memory; the node sees all of it.
struct Fixture {
	// A tableBlocks of 0 lays the table out over the whole disk. A smaller value leaves the backup
	// header in the middle of what the node sees, as on a disk that has grown.
	Fixture(size_t blocks = kDiskBlocks, size_t tableBlocks = 0,
			uint32 blockSize = 512, uint32 entryCount = 128,
			uint32 entrySize = 128)
		:
		image(blocks * blockSize),
		disk(image.Data(), (tableBlocks != 0 ? tableBlocks : blocks)
			* blockSize, blockSize, entryCount, entrySize),
		node(image.Data(), image.Size())
	{
		// Slots 1 and 2 stay empty, so a lookup of entry 3 also shows that indices are array slots
		// and not a count of used entries.
		disk.SetEntry(0, kLinuxType, 40, 50, "first");
		disk.SetEntry(3, kBFSType, 60, 70, "second");
		disk.Finish();
	}

	// The order of these members matters: the disk and the node are both built on the image's
	// memory, so the image has to be constructed first and destroyed last.
	GuardedImage image;
	TestDisk disk;
	RecordingDisk node;
};


// Parses the table without going through the module, which would turn each failure into the same
// priority. The last block passed on is derived from the node's size, e.g. 65536 / 512 - 1 = 127.
// The header does its reading while it is constructed, so the descriptor can be closed before the
// status is asked for.
status_code
parse(RecordingDisk& node, uint32 blockSize = 512)
{
	ensure_heap();
	int fd = open_node(&node, O_RDONLY);
	EFI::Header header(fd, node.Size() / blockSize - 1, blockSize);
	close(fd);
	return header.InitCheck();
}


// Compares the complete list of requests, in order; one read too many fails as well. Everything
// the node has recorded counts, so a test has to call it before reading through the same node
// again.
bool
reads_are(const RecordingDisk& node, const RecordingDisk::Read* expected,
	int32 count)
{
	bool same = node.ReadCount() == count;
	for (int32 i = 0; same && i < count; i++) {
		same = node.RequestAt(i).position == expected[i].position
			&& node.RequestAt(i).size == expected[i].size;
	}
	if (!same) {
		// The number of reads can exceed the number of recorded ones, so the dump stops at
		// kMaxReads.
		for (int32 i = 0; i < node.ReadCount() && i < RecordingDisk::kMaxReads;
				i++) {
			printf("    read %d: %ld, %zu bytes\n", (int)i,
				(long)node.RequestAt(i).position, node.RequestAt(i).size);
		}
	}
	return same;
}


// Each kind makes a header fail a different check, so that no check can hide behind another one.
enum Damage {
	kBadSignature,
	kBadCRC,
	kWrongPosition,
};


void
damage(gpt_table_header& header, Damage what)
{
	switch (what) {
		case kBadSignature:
			// The CRC is renewed after the change, here and for the wrong position, so that only
			// the changed field itself can give the header away.
			header.signature[7] = 'X';
			TestDisk::UpdateHeaderCRC(header);
			break;
		case kBadCRC:
			// The opposite case: all other fields stay right, and only the stored CRC is off by
			// one bit.
			header.header_crc ^= 0x100;
			break;
		case kWrongPosition:
			// The primary then claims to be in block 2, the backup in a block one past its own.
			header.absolute_block += 1;
			TestDisk::UpdateHeaderCRC(header);
			break;
	}
}


void
damage_array(uint8* array)
{
	// Byte 64 lies within entry 0. The entries CRC in the headers is not renewed, so the array no
	// longer matches it, while both headers still pass their own checks.
	array[0x40] ^= 1;
}

}	// namespace


TEST(GPTHeader, ASoundDiskIsReadHeaderBackupThenArray)
{
	Fixture f;
	ASSERT_TRUE(f.image.Data() != NULL);
	ModuleRun run(&f.node);
	ASSERT_TRUE(run.IsReady());

	EXPECT_EQ(permille(run.Identify()), 960);
	ASSERT_TRUE(run.Header() != NULL);
	EXPECT_EQ(run.Header()->InitCheck(), STATUS_OK);
	EXPECT_FALSE(run.Header()->IsDirty());
	// Only the 92 bytes that are read per header are compared.
	EXPECT_MEMEQ(&run.Header()->TableHeader(), &f.disk.Primary(), 92);
	EXPECT_MEMEQ(&run.Header()->BackupHeader(), &f.disk.Backup(), 92);
	EXPECT_EQ(run.Header()->EntryCount(), 128);
	EXPECT_EQ(run.Header()->EntryAt(3).start_block, 60);

	static const RecordingDisk::Read kReads[] = {
		{ 512, 92 }, { kLastBlock * 512, 92 }, { 1024, kArraySize },
	};
	EXPECT_TRUE(reads_are(f.node, kReads, 3));
}


TEST(GPTHeader, ADamagedPrimaryIsRebuiltFromTheBackupAsDirty)
{
	static const Damage kDamages[] = { kBadSignature, kBadCRC, kWrongPosition };
	for (size_t i = 0; i < TEST_CASE_COUNT(kDamages); i++) {
		test_set_context("damage %zu", i);
		Fixture f;
		ASSERT_TRUE(f.image.Data() != NULL);
		damage(f.disk.Primary(), kDamages[i]);
		ModuleRun run(&f.node);
		ASSERT_TRUE(run.IsReady());

		size_t logged = debug_log_position();
		EXPECT_EQ(permille(run.Identify()), 750);
		char line[128];
		snprintf(line, sizeof(line),
			"NT GPT efi_gpt_identify_partition(%d, %p): dirty header\n",
			run.FD(), (partition_data*)run.Device());
		// The parse logs the headers and entries too, so the line is searched for instead of being
		// compared with the whole log.
		EXPECT_TRUE(strstr(log_since(logged), line) != NULL);

		ASSERT_TRUE(run.Header() != NULL);
		EXPECT_TRUE(run.Header()->IsDirty());
		// the backup, moved to the primary's place; its CRC is left as it was
		gpt_table_header expected = f.disk.Backup();
		expected.absolute_block = 1;
		expected.entries_block = 2;
		expected.alternate_block = kLastBlock;
		EXPECT_MEMEQ(&run.Header()->TableHeader(), &expected, 92);
		EXPECT_MEMEQ(&run.Header()->BackupHeader(), &f.disk.Backup(), 92);

		// the array is still found at block 2
		static const RecordingDisk::Read kReads[] = {
			{ 512, 92 }, { kLastBlock * 512, 92 }, { 1024, kArraySize },
		};
		EXPECT_TRUE(reads_are(f.node, kReads, 3));
	}
	test_clear_context();
}


TEST(GPTHeader, ABadArrayIsReadAgainAtTheBackupsPlace)
{
	// with the primary header damaged too, block 2 is still tried first
	for (int primaryDamaged = 0; primaryDamaged < 2; primaryDamaged++) {
		test_set_context("primary damaged %d", primaryDamaged);
		Fixture f;
		ASSERT_TRUE(f.image.Data() != NULL);
		if (primaryDamaged)
			damage(f.disk.Primary(), kBadCRC);
		// Taken before the change below, as the comparison at the end needs what the backup array
		// still holds.
		gpt_partition_entry original = f.disk.Entry(f.disk.PrimaryArray(), 3);
		// Moves the start from block 60 to 61 in the primary array only. Without another Finish()
		// the backup array and the CRCs keep describing the old entry, which makes the primary
		// array the bad one.
		f.disk.SetEntry(3, kBFSType, 61, 70, "second");

		// Parsed directly first, while the node's record is still empty; the module run below adds
		// its own reads to it.
		EXPECT_EQ(parse(f.node), STATUS_OK);
		static const RecordingDisk::Read kReads[] = {
			{ 512, 92 }, { kLastBlock * 512, 92 }, { 1024, kArraySize },
			{ kBackupArrayBlock * 512, kArraySize },
		};
		EXPECT_TRUE(reads_are(f.node, kReads, 4));

		ModuleRun run(&f.node);
		ASSERT_TRUE(run.IsReady());
		// Falling back to the other array does not lower the priority. Only a damaged primary
		// header does.
		EXPECT_EQ(permille(run.Identify()), primaryDamaged ? 750 : 960);
		ASSERT_TRUE(run.Header() != NULL);
		gpt_partition_entry entry = run.Header()->EntryAt(3);
		EXPECT_MEMEQ(&entry, &original, sizeof(entry));
	}
	test_clear_context();
}


TEST(GPTHeader, AnUnusableBackupIsDerivedFromThePrimary)
{
	// The block size and entry count vary because they decide where a derived array lies: 128
	// entries take 32 blocks of 512 bytes (block 95), 20 entries take 5 (block 122), and 128
	// entries take 4 blocks of 4096 bytes (block 123).
	static const struct {
		uint32 blockSize;
		uint32 entryCount;
		Damage damage;
	} kCases[] = {
		{ 512, 128, kBadSignature },
		{ 512, 128, kBadCRC },
		{ 512, 128, kWrongPosition },
		{ 512, 20, kBadCRC },
		{ 4096, 128, kBadCRC },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		Fixture f(kDiskBlocks, 0, kCases[i].blockSize, kCases[i].entryCount);
		ASSERT_TRUE(f.image.Data() != NULL);
		damage(f.disk.Backup(), kCases[i].damage);
		// the primary array is bad as well: the derived header's array
		// position is where the tools put the backup array
		damage_array(f.disk.PrimaryArray());

		ModuleRun run(&f.node, kCases[i].blockSize);
		ASSERT_TRUE(run.IsReady());
		// With the primary array damaged, this priority is only reached if the array at the
		// derived position was read and matched the CRC.
		EXPECT_EQ(permille(run.Identify()), 960);
		ASSERT_TRUE(run.Header() != NULL);
		EXPECT_FALSE(run.Header()->IsDirty());

		// The derived header differs from the primary in three fields. Its CRC stays the
		// primary's, so it does not match the derived contents.
		gpt_table_header expected = f.disk.Primary();
		expected.absolute_block = kLastBlock;
		expected.alternate_block = 1;
		expected.entries_block = f.disk.BackupArrayBlock();
		EXPECT_MEMEQ(&run.Header()->BackupHeader(), &expected, 92);
		EXPECT_MEMEQ(&run.Header()->TableHeader(), &f.disk.Primary(), 92);
		EXPECT_EQ(run.Header()->EntryAt(0).end_block, 50);
	}
	test_clear_context();
}


TEST(GPTHeader, ABackupOutsideTheLastBlockIsLoggedAndUsed)
{
	// the table was made when the disk had 128 blocks; it has 256 now
	Fixture f(256, kDiskBlocks);
	ASSERT_TRUE(f.image.Data() != NULL);
	// Makes the parse depend on the backup's array, which shows that the header found in block 127
	// is really used and not just reported.
	damage_array(f.disk.PrimaryArray());

	size_t logged = debug_log_position();
	EXPECT_EQ(parse(f.node), STATUS_OK);
	EXPECT_TRUE(strstr(log_since(logged),
		"gpt: alternate header not in last block (127 vs. 255)\n") != NULL);
	static const RecordingDisk::Read kReads[] = {
		{ 512, 92 }, { kLastBlock * 512, 92 }, { 1024, kArraySize },
		{ kBackupArrayBlock * 512, kArraySize },
	};
	EXPECT_TRUE(reads_are(f.node, kReads, 4));

	// without the primary, the backup is looked for in the last block only
	Fixture moved(256, kDiskBlocks);
	ASSERT_TRUE(moved.image.Data() != NULL);
	damage(moved.disk.Primary(), kBadCRC);
	// Block 127 is known only from the primary's alternate_block, and a primary with a bad CRC is
	// not believed. Block 255 is tried instead and holds no header.
	EXPECT_EQ(parse(moved.node), STATUS_BAD_DATA);
	static const RecordingDisk::Read kMovedReads[] = {
		{ 512, 92 }, { 255 * 512, 92 },
	};
	EXPECT_TRUE(reads_are(moved.node, kMovedReads, 2));
}


TEST(GPTHeader, WithoutAUsableTableTheDiskIsNotGPT)
{
	static const struct {
		const char* what;
		size_t blocks;
		bool primaryDamaged;
		bool backupDamaged;
		bool arraysDamaged;
		status_code status;
	} kCases[] = {
		{ "both headers damaged", kDiskBlocks, true, true, false,
			STATUS_BAD_DATA },
		{ "both arrays damaged", kDiskBlocks, false, false, true,
			STATUS_BAD_DATA },
		{ "dirty and both arrays damaged", kDiskBlocks, true, false, true,
			STATUS_BAD_DATA },
		// block 1 lies beyond a one-block disk; its block 0 is no header
		{ "header block unreadable", 1, false, false, false,
			STATUS_IO_ERROR },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		GuardedImage image(kCases[i].blocks * 512);
		ASSERT_TRUE(image.Data() != NULL);
		// A single block has no room for a table, so that image is just cleared.
		if (kCases[i].blocks == kDiskBlocks) {
			TestDisk disk(image.Data(), image.Size(), 512);
			disk.SetEntry(0, kLinuxType, 40, 50);
			disk.Finish();
			if (kCases[i].primaryDamaged)
				damage(disk.Primary(), kBadCRC);
			if (kCases[i].backupDamaged)
				damage(disk.Backup(), kBadCRC);
			if (kCases[i].arraysDamaged) {
				damage_array(disk.PrimaryArray());
				damage_array(disk.BackupArray());
			}
		} else
			memset(image.Data(), 0, image.Size());

		RecordingDisk node(image.Data(), image.Size());
		EXPECT_EQ(parse(node), kCases[i].status);
		// For the one-block disk this means that the read of block 1 is turned down before it gets
		// to the node.
		EXPECT_EQ(node.OutsideCount(), 0);

		// Whatever the status was, the module reports the same: priority -1, no header kept, and a
		// single log line.
		ModuleRun run(&node);
		ASSERT_TRUE(run.IsReady());
		size_t logged = debug_log_position();
		EXPECT_EQ(permille(run.Identify()), -1000);
		EXPECT_TRUE(run.Header() == NULL);
		char line[128];
		snprintf(line, sizeof(line),
			"NT GPT efi_gpt_identify_partition(%d, %p): bad header, not GPT\n",
			run.FD(), (partition_data*)run.Device());
		// Compared as a whole: a refused table must not leave header or entry dumps in the log.
		EXPECT_STREQ(log_since(logged), line);
	}
	test_clear_context();
}


TEST(GPTHeader, ReadFailuresEndTheParseWithTheirStatus)
{
	static const struct {
		const char* what;
		// Byte positions, the end not included: failing 512 to 1024 hits the primary header but
		// leaves the array at 1024 readable. A range that covers part of a request is enough to
		// fail it; 1024 to 2048 is only the first two of the array's 32 blocks.
		off_t failStart;
		off_t failEnd;
		status_code status;
		// Failed requests count too: two headers, plus one or two arrays.
		int32 reads;
	} kCases[] = {
		// the primary's failure, the backup being no header
		{ "both headers unreadable", 512, kDiskBlocks * 512,
			STATUS_PERMISSION_DENIED, 2 },
		{ "the primary header unreadable", 512, 1024, STATUS_OK, 3 },
		// the backup header is derived: its array is read all the same
		{ "both arrays unreadable", 1024, kDiskBlocks * 512,
			STATUS_PERMISSION_DENIED, 4 },
		{ "the primary array unreadable", 1024, 2048, STATUS_OK, 4 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		Fixture f;
		ASSERT_TRUE(f.image.Data() != NULL);
		f.node.FailReads(kCases[i].failStart, kCases[i].failEnd,
			STATUS_PERMISSION_DENIED);
		EXPECT_EQ(parse(f.node), kCases[i].status);
		EXPECT_EQ(f.node.ReadCount(), kCases[i].reads);
	}
	test_clear_context();
}


// A CRC can be made to match anything; the header's geometry is checked
// before the array is allocated or read, and a header that fails is treated
// like a damaged one.
TEST(GPTHeader, AbsurdEntryGeometryIsRefusedBeforeTheArrayIsRead)
{
	// The array of 1024 entries would need 256 blocks on a disk of 128. In the last case 0x2000000
	// * 128 is 2^32, which is 0 in 32 bits and would pass for an empty array.
	static const struct {
		const char* what;
		uint32 entryCount;
		uint32 entrySize;
	} kCases[] = {
		{ "entries of no size", 128, 0 },
		{ "entries smaller than an entry", 128, 127 },
		{ "the largest count", 0xffffffff, 128 },
		{ "the largest size", 1, 0xffffffff },
		{ "an array larger than the disk", 1024, 128 },
		{ "a count whose product wraps in 32 bits", 0x2000000, 128 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		for (int backupSound = 0; backupSound < 2; backupSound++) {
			test_set_context("%s, backup sound %d", kCases[i].what,
				backupSound);
			Fixture f;
			ASSERT_TRUE(f.image.Data() != NULL);
			gpt_table_header& primary = f.disk.Primary();
			primary.entry_count = kCases[i].entryCount;
			primary.entry_size = kCases[i].entrySize;
			// With a matching CRC, only the geometry check is left to refuse the header.
			TestDisk::UpdateHeaderCRC(primary);
			if (!backupSound) {
				gpt_table_header& backup = f.disk.Backup();
				backup.entry_count = kCases[i].entryCount;
				backup.entry_size = kCases[i].entrySize;
				TestDisk::UpdateHeaderCRC(backup);
			}

			ModuleRun run(&f.node);
			ASSERT_TRUE(run.IsReady());
			EXPECT_EQ(permille(run.Identify()), backupSound ? 750 : -1000);
			if (backupSound) {
				ASSERT_TRUE(run.Header() != NULL);
				EXPECT_EQ(run.Header()->EntryCount(), 128);
				// With a sound backup the array is read after all, so the list of reads below
				// holds only for the refused disk.
				continue;
			}
			// the two headers, and no array
			static const RecordingDisk::Read kReads[] = {
				{ 512, 92 }, { kLastBlock * 512, 92 },
			};
			EXPECT_TRUE(reads_are(f.node, kReads, 2));
		}
	}
	test_clear_context();
}


TEST(GPTHeader, TheLargestArrayIsAMegabyte)
{
	// 8192 entries of 128 bytes fill 2048 blocks at each end
	for (uint32 count = 8192; count <= 8193; count++) {
		test_set_context("%u entries", count);
		// Even 8193 entries fit on 4400 blocks: two arrays of 2049 blocks and three more blocks
		// make 4101. The refusal of the second table thus comes from the size limit and not from
		// the disk's end.
		Fixture f(4400, 0, 512, count);
		ASSERT_TRUE(f.image.Data() != NULL);
		EXPECT_EQ(parse(f.node), count == 8192 ? STATUS_OK : STATUS_BAD_DATA);
	}
	test_clear_context();
}


TEST(GPTHeader, ArraysOutsideTheDiskAreNotRead)
{
	// Block numbers whose byte positions wrap around: 2^55 blocks of 512
	// bytes is 2^64 bytes, position 0 once wrapped. The entries CRC is made
	// to match what lies there, which must not be read.
	static const uint64 kBlocks[] = {
		kDiskBlocks, kLastBlock, 1ull << 55, (1ull << 55) + 2, ~0ull,
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kBlocks); i++) {
		test_set_context("block %lu", kBlocks[i]);
		Fixture f;
		ASSERT_TRUE(f.image.Data() != NULL);
		// Block 127 is on the disk, but 32 blocks do not fit from there. 2^55 + 2 wraps to
		// position 1024, where the real array lies and its CRC matches, so a check of the wrapped
		// position alone would accept that table.
		uint64 wrapped = kBlocks[i] * 512;
		uint32 crcThere = wrapped < f.image.Size() - kArraySize
			? gpt_crc(f.image.Data() + wrapped, kArraySize) : 0;
		gpt_table_header* headers[] = { &f.disk.Primary(), &f.disk.Backup() };
		// Both headers are changed, or the backup's array position would rescue the parse.
		for (gpt_table_header* header : headers) {
			header->entries_block = kBlocks[i];
			header->entries_crc = crcThere;
			TestDisk::UpdateHeaderCRC(*header);
		}

		EXPECT_EQ(parse(f.node), STATUS_IO_ERROR);
		EXPECT_EQ(f.node.ReadCount(), 2);
		EXPECT_EQ(f.node.OutsideCount(), 0);
	}
	test_clear_context();
}


TEST(GPTHeader, BlocksOf4096Bytes)
{
	// 4 blocks of array at each end
	Fixture f(64, 0, 4096);
	ASSERT_TRUE(f.image.Data() != NULL);
	damage_array(f.disk.PrimaryArray());
	ModuleRun run(&f.node, 4096);
	ASSERT_TRUE(run.IsReady());
	EXPECT_EQ(permille(run.Identify()), 960);
	static const RecordingDisk::Read kReads[] = {
		{ 4096, 92 }, { 63 * 4096, 92 }, { 8192, kArraySize },
		{ (63 - 4) * 4096, kArraySize },
	};
	EXPECT_TRUE(reads_are(f.node, kReads, 4));

	// read with 512-byte blocks, the table is not there
	Fixture other(64, 0, 4096);
	ASSERT_TRUE(other.image.Data() != NULL);
	// Position 512 is still inside the first 4096-byte block, and the last 512 bytes of the disk
	// are the tail of the backup header's block, not its start.
	EXPECT_EQ(parse(other.node, 512), STATUS_BAD_DATA);
}


TEST(GPTHeader, APartitionWithoutABlockSizeIsNotGPT)
{
	Fixture f;
	ASSERT_TRUE(f.image.Data() != NULL);
	ModuleRun run(&f.node, 0);
	ASSERT_TRUE(run.IsReady());
	EXPECT_EQ(permille(run.Identify()), -1000);
	// Without a block size no block can be turned into a position, so the disk is refused before
	// anything is read.
	EXPECT_EQ(f.node.ReadCount(), 0);
}


TEST(GPTHeader, BothHeadersAndTheUsedEntriesAreLogged)
{
	GuardedImage image(4200 * 512);
	ASSERT_TRUE(image.Data() != NULL);
	// Four entries fill one block, which gives the usable range expected below: blocks 0 to 2 are
	// taken at the start, and blocks 4198 and 4199 at the end.
	TestDisk disk(image.Data(), image.Size(), 512, 4);
	disk.SetEntry(1, kLinuxType, 40, 2088, "Kelvo");
	disk.SetEntry(2, kBFSType, 2089, 2089);
	gpt_partition_entry entry = disk.Entry(disk.PrimaryArray(), 2);
	// The highest and the lowest bit are set, so a value cut to 32 bits would show in the log. The
	// entry goes back before Finish(), so that the CRCs cover it.
	entry.attributes = 0x8000000000000001ull;
	disk.PutEntry(disk.PrimaryArray(), 2, entry);
	disk.Finish();
	RecordingDisk node(image.Data(), image.Size());

	size_t logged = debug_log_position();
	ASSERT_EQ(parse(node), STATUS_OK);

	char expected[2048];
	int length = 0;
	// The CRCs and positions are taken from the disk itself, which is why the expected text can
	// only be put together after Finish().
	const gpt_table_header* headers[] = { &disk.Primary(), &disk.Backup() };
	for (const gpt_table_header* header : headers) {
		length += snprintf(expected + length, sizeof(expected) - length,
			"EFI header: EFI PART\n"
			"EFI revision: 10000\n"
			"header size: 92\n"
			"header CRC: %x\n"
			"absolute block: %lu\n"
			"alternate block: %lu\n"
			"first usable block: 3\n"
			"last usable block: 4197\n"
			"disk GUID: 01234567-89ab-cdef-0123-456789abcdef\n"
			"entries block: %lu\n"
			"entry size:  128\n"
			"entry count: 4\n"
			"entries CRC: %x\n",
			header->header_crc, header->absolute_block,
			header->alternate_block, header->entries_block,
			header->entries_crc);
	}
	// Only the used slots 1 and 2 appear. Sizes are cut to whole megabytes: blocks 40 to 2088 give
	// 1 MB, a single block 0 MB. An entry without a name still gets its name line.
	snprintf(expected + length, sizeof(expected) - length,
		"[  1] partition type: 0fc63daf-8483-4772-8e79-3d69d8477de4\n"
		"      unique id: 00000001-89ab-cdef-0123-456789abcdef\n"
		"      start block: 40\n"
		"      end block: 2088\n"
		"      size: 1 MB\n"
		"      attributes: 0\n"
		"      name: Kelvo\n"
		"[  2] partition type: 42465331-3ba3-10f1-802a-4b656c766f21\n"
		"      unique id: 00000002-89ab-cdef-0123-456789abcdef\n"
		"      start block: 2089\n"
		"      end block: 2089\n"
		"      size: 0 MB\n"
		"      attributes: 8000000000000001\n"
		"      name: \n");
	EXPECT_STREQ(log_since(logged), expected);
}
