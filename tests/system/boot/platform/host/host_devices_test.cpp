// The disk images of the command line as block devices: which of them the
// boot-volume search gets and when, which partitions it may boot from, and
// how the boot disk is described to the kernel.

#include <fcntl.h>
#include <new>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <host/host_platform.h>
#include <host/process.h>
#include <util/KMessage.h>

#include "memory_tree.h"
#include "partition_fixtures.h"
#include "test.h"

namespace {

// The disk is 256 blocks of 512 bytes, 131072 bytes in all. The GPT helpers and the expected check
// sum offsets build on the 512-byte block.
const size_t kBlockSize = 512;
const size_t kDiskBlocks = 256;
const size_t kDiskSize = kBlockSize * kDiskBlocks;

// Scratch copy of the disk, shared by the tests, so each one clears or refills it before writing
// an image. After write_gpt_image() it still mirrors the file, which lets a test change one entry
// here and write just that entry back.
uint8 sImage[kDiskSize];


// Made in the working directory, where each test binary runs alone.
const char*
write_image(const char* name, const void* data, size_t size)
{
	// Truncation matters because BootDiskDescription writes the same name twice, first with 130972
	// bytes and then with 4300. Without it the second image would keep the first one's size.
	int fd = host_open(name, HOST_O_RDWR | HOST_O_CREAT | HOST_O_TRUNC, 0644);
	if (fd < 0)
		return NULL;
	host_pwrite(fd, data, size, 0);
	host_close(fd);
	return name;
}


// Replaces the disk options as a whole. NULL names are skipped, so a call without arguments means
// no disks at all. It also turns writing off, so a test that needs writable images must set that
// option after this call.
void
set_disks(const char* first = NULL, const char* second = NULL)
{
	const char* disks[] = { first, second };
	gHostOptions.diskCount = 0;
	for (const char* disk : disks) {
		if (disk != NULL)
			gHostOptions.disks[gHostOptions.diskCount++] = disk;
	}
	gHostOptions.blockSize = kBlockSize;
	gHostOptions.writable = false;
}


// Gives an empty string for a missing node or a failed lookup, so a comparison that follows never
// sees the name left over from an earlier call.
void
name_of(Node* node, char* name, size_t size)
{
	if (node == NULL || node->GetName(name, size) != STATUS_OK)
		strlcpy(name, "", size);
}


// Copies bytewise, so the target needs no alignment. The bytes go in machine order, which on a
// little-endian machine is the order GPT fields use.
void
put32(uint8* at, uint32 value)
{
	memcpy(at, &value, 4);
}


void
put64(uint8* at, uint64 value)
{
	memcpy(at, &value, 8);
}


// A GUID in its on-disk form from its text form's numbers.
void
put_guid(uint8* at, uint32 data1, uint16 data2, uint16 data3,
	const uint8 (&data4)[8])
{
	// The first three parts are integers and take the machine's byte order, while the last eight
	// bytes are stored as written. On a little-endian machine 0x42465331 becomes the bytes 31 53
	// 46 42.
	memcpy(at, &data1, 4);
	memcpy(at + 4, &data2, 2);
	memcpy(at + 6, &data3, 2);
	memcpy(at + 8, data4, 8);
}


// The table takes 128 * 128 = 16384 bytes, which is 32 blocks: blocks 2 to 33. This is why the
// header names block 34 as the first usable one.
const size_t kEntriesBlock = 2;
const size_t kEntryCount = 128;
const size_t kEntrySize = 128;


uint8*
entry_at(int32 index)
{
	// Entry 1, for example, lies at byte 2 * 512 + 128 = 1152 of the image.
	return sImage + kEntriesBlock * kBlockSize + index * kEntrySize;
}


// Both block numbers are inclusive: 40 to 79 makes 40 blocks, starting at byte 20480. Only the
// entry in sImage changes, so seal_gpt() has to run afterwards to bring the header's check sum
// over the entries up to date.
void
set_entry(int32 index, bool bfs, uint64 start, uint64 end)
{
	static const uint8 kBFS4[8] = { 0x80, 0x2a, 0x4b, 0x65, 0x6c, 0x76, 0x6f,
		0x21 };
	static const uint8 kWindows4[8] = { 0x87, 0xc0, 0x68, 0xb6, 0xb7, 0x26,
		0x99, 0xc7 };
	uint8* entry = entry_at(index);
	if (bfs)
		put_guid(entry, 0x42465331, 0x3ba3, 0x10f1, kBFS4);
	else
		put_guid(entry, 0xebd0a0a2, 0xb9e5, 0x4433, kWindows4);
	// Only the first byte of this GUID is set. Adding 1 keeps entry 0 from getting an all-zero
	// GUID.
	entry[16] = (uint8)(index + 1);		// a unique GUID
	put64(entry + 32, start);
	put64(entry + 40, end);
}


// A primary GPT header over the entries; the backup is left to be derived.
void
seal_gpt()
{
	// Must run after the last set_entry(), since the header carries a check sum over the whole
	// entry table.
	uint8* header = sImage + kBlockSize;
	memset(header, 0, kBlockSize);
	memcpy(header, "EFI PART", 8);
	put32(header + 8, 0x10000);
	put32(header + 12, 92);
	put64(header + 24, 1);
	put64(header + 32, kDiskBlocks - 1);
	put64(header + 40, 34);
	// With 256 blocks the last usable one is 222. The 33 blocks behind it are the room for a
	// backup table of 32 blocks and a backup header in block 255.
	put64(header + 48, kDiskBlocks - 34);
	put64(header + 72, kEntriesBlock);
	put32(header + 80, kEntryCount);
	put32(header + 84, kEntrySize);
	// The order of these two sums is fixed. The entry sum lies within the 92 header bytes, so it
	// must be in place before the header is summed, and the header's own sum field at offset 16
	// must still be zero at that time, as the memset() left it.
	put32(header + 88, crc32_z(0, entry_at(0), kEntryCount * kEntrySize));
	put32(header + 16, crc32_z(0, header, 92));
}


// A GPT disk with a BFS partition (entry 0) and a Windows one (entry 1).
const char*
write_gpt_image(const char* name)
{
	memset(sImage, 0, sizeof(sImage));
	set_entry(0, true, 40, 79);
	set_entry(1, false, 80, 119);
	seal_gpt();
	return write_image(name, sImage, sizeof(sImage));
}


// Compares addresses, not offsets or sizes, so an equal partition of another disk does not count
// as a match.
bool
contains(const PartitionList& list, boot::Partition* partition)
{
	for (int32 i = 0; i < list.Count(); i++) {
		if (list.ItemAt(i) == partition)
			return true;
	}
	return false;
}

}	// namespace


TEST(HostDevices, BootDeviceFirstThenTheOthersOnce)
{
	memory_tree_reset_vfs();
	stage2_args args = {};
	memset(sImage, 0, sizeof(sImage));
	const char* first = write_image("host_devices_first.img", sImage, 4096);
	const char* second = write_image("host_devices_second.img", sImage, 1024);
	ASSERT_TRUE(first != NULL && second != NULL);

	// Without any disk both calls must report that there is nothing and leave the list empty.
	set_disks();
	EXPECT_EQ(platform_add_boot_device(&args, &gBootDevices),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(platform_add_block_devices(&args, &gBootDevices),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_TRUE(gBootDevices.IsEmpty());

	set_disks(first, second);
	// Two disks are configured, but this call may add only the first.
	EXPECT_EQ(platform_add_boot_device(&args, &gBootDevices), STATUS_OK);
	ASSERT_EQ(gBootDevices.Count(), 1);
	char name[64];
	name_of(gBootDevices.Head(), name, sizeof(name));
	EXPECT_STREQ(name, first);
	EXPECT_EQ(gBootDevices.Head()->Size(), 4096);

	// The second pass repeats the call on a list that is already complete: it must still succeed,
	// and must add neither disk again.
	for (int pass = 0; pass < 2; pass++) {
		EXPECT_EQ(platform_add_block_devices(&args, &gBootDevices), STATUS_OK);
		ASSERT_EQ(gBootDevices.Count(), 2);
		name_of(gBootDevices.Head(), name, sizeof(name));
		EXPECT_STREQ(name, first);
		name_of(gBootDevices.Tail(), name, sizeof(name));
		EXPECT_STREQ(name, second);
	}

	// reads end with the image; writes need --writable
	Node* device = gBootDevices.Tail();
	uint8 buffer[64];
	// The image has 1024 bytes, so a read of 64 at 1000 gets the remaining 24. A read that starts
	// right at the end gets 0 and is not an error.
	EXPECT_EQ(device->ReadAt(NULL, 1000, buffer, sizeof(buffer)), 24);
	EXPECT_EQ(device->ReadAt(NULL, 1024, buffer, sizeof(buffer)), 0);
	EXPECT_EQ(device->WriteAt(NULL, 0, buffer, 1), STATUS_READ_ONLY);
	clear_lists();

	// an image that has gone away is not listed
	set_disks("host_devices_missing.img");
	EXPECT_EQ(platform_add_boot_device(&args, &gBootDevices),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(platform_add_block_devices(&args, &gBootDevices),
		STATUS_NO_SUCH_ENTRY);
	EXPECT_TRUE(gBootDevices.IsEmpty());
}


TEST(HostDevices, WritableImages)
{
	memory_tree_reset_vfs();
	stage2_args args = {};
	memset(sImage, 0, sizeof(sImage));
	set_disks(write_image("host_devices_writable.img", sImage, 1024));
	// Has to follow set_disks(), which resets this option.
	gHostOptions.writable = true;
	ASSERT_EQ(platform_add_boot_device(&args, &gBootDevices), STATUS_OK);
	// Neither the position 10 nor the length 3 is a multiple of the block size; the device must
	// still write exactly these bytes.
	EXPECT_EQ(gBootDevices.Head()->WriteAt(NULL, 10, "abc", 3), 3);
	char buffer[4] = {};
	EXPECT_EQ(gBootDevices.Head()->ReadAt(NULL, 10, buffer, 3), 3);
	EXPECT_STREQ(buffer, "abc");
	clear_lists();
}


// Without a GPT header a partition qualifies when it lies within its disk.
TEST(HostDevices, BootPartitionsWithoutGPT)
{
	memory_tree_reset_vfs();
	stage2_args args = {};
	memset(sImage, 0, sizeof(sImage));
	set_disks(write_image("host_devices_plain.img", sImage, kDiskSize),
		write_image("host_devices_other.img", sImage, kDiskSize));
	ASSERT_EQ(platform_add_block_devices(&args, &gBootDevices), STATUS_OK);
	Node* disk = gBootDevices.Head();
	Node* other = gBootDevices.Tail();

	boot::Partition* whole = add_partition(disk, 0, kDiskSize);
	boot::Partition* ofOther = add_partition(other, 0, kDiskSize);
	// Ends at 4096 + (131072 - 4096) = 131072, exactly the end of the disk, which is still within
	// it. The next one starts at the same place with the full size and so ends 4096 bytes too far.
	boot::Partition* endsAtTheEnd = add_partition(disk, 4096, kDiskSize - 4096);
	boot::Partition* beyond = add_partition(disk, 4096, kDiskSize);

	PartitionList candidates;
	EXPECT_EQ(platform_get_boot_partitions(&args, disk, &gPartitions,
		&candidates), STATUS_OK);
	EXPECT_EQ(candidates.Count(), 2);
	EXPECT_TRUE(contains(candidates, whole));
	EXPECT_TRUE(contains(candidates, endsAtTheEnd));
	EXPECT_FALSE(contains(candidates, ofOther));
	EXPECT_FALSE(contains(candidates, beyond));
	// the candidates stay in gPartitions, whose links are untouched
	EXPECT_EQ(gPartitions.Count(), 4);
	EXPECT_EQ((void*)gPartitions.Tail(), (void*)beyond);

	// Unlink first, then delete: the list runs through the partitions themselves, so a deleted one
	// must not stay in it. What remains is the partition of the other disk and the one that is too
	// long, and neither qualifies.
	gPartitions.Remove(whole);
	gPartitions.Remove(endsAtTheEnd);
	delete whole;
	delete endsAtTheEnd;
	// Drops the pointers to the two deleted partitions before the list is used again.
	candidates.MakeEmpty();
	EXPECT_EQ(platform_get_boot_partitions(&args, disk, &gPartitions,
		&candidates), STATUS_NO_SUCH_ENTRY);
	EXPECT_TRUE(candidates.IsEmpty());
	clear_lists();
}


// On a GPT disk only BFS partitions qualify, and only while their entry on
// the disk still describes them.
TEST(HostDevices, BootPartitionsOfAGPTDisk)
{
	memory_tree_reset_vfs();
	stage2_args args = {};
	const char* path = write_gpt_image("host_devices_gpt.img");
	set_disks(path);
	ASSERT_EQ(platform_add_boot_device(&args, &gBootDevices), STATUS_OK);
	Node* disk = gBootDevices.Head();
	ASSERT_EQ(add_partitions_for(disk, false, true), STATUS_OK);

	// Partitions are found by byte offset: block 40 is byte 20480 and block 80 is byte 40960, the
	// starts given in write_gpt_image().
	boot::Partition* bfs = partition_at_offset(40 * kBlockSize);
	boot::Partition* windows = partition_at_offset(80 * kBlockSize);
	ASSERT_TRUE(bfs != NULL && windows != NULL);
	ASSERT_EQ(gPartitions.Count(), 2);

	PartitionList candidates;
	EXPECT_EQ(platform_get_boot_partitions(&args, disk, &gPartitions,
		&candidates), STATUS_OK);
	ASSERT_EQ(candidates.Count(), 1);
	EXPECT_EQ((void*)candidates.ItemAt(0), (void*)bfs);

	// the disk changed under the parsed map: the entry now starts elsewhere
	set_entry(0, true, 41, 79);
	int fd = host_open(path, HOST_O_RDWR, 0);
	ASSERT_GE(fd, 0);
	// Rewrites just the 128 bytes of entry 0. The partition in gPartitions still starts at block
	// 40, byte 20480, while the entry on the disk now says block 41, byte 20992.
	host_pwrite(fd, entry_at(0), kEntrySize, kEntriesBlock * kBlockSize);
	host_close(fd);
	candidates.MakeEmpty();
	EXPECT_EQ(platform_get_boot_partitions(&args, disk, &gPartitions,
		&candidates), STATUS_NO_SUCH_ENTRY);
	clear_lists();
}


// The sums cover what a block holds: a short block is padded with zeroes, a
// block past the end sums to 0.
TEST(HostDevices, BootDiskDescription)
{
	memory_tree_reset_vfs();
	// i * 13 alone repeats every 256 bytes, which would make all blocks alike. Adding the block
	// number makes them differ, so a sum taken over the wrong block can show.
	for (size_t i = 0; i < kDiskSize; i++)
		sImage[i] = (uint8)(i * 13 + i / 512);

	// The first size, 130972, holds all five summed blocks in full. With 4300 the third block, at
	// 4100, has only 200 bytes left, and the fourth, at 6148, lies past the end.
	const size_t kSizes[] = { kDiskSize - 100, 4300 };
	for (size_t size : kSizes) {
		test_set_context("size %zu", size);
		set_disks(write_image("host_devices_described.img", sImage, size));
		stage2_args args = {};
		ASSERT_EQ(platform_add_boot_device(&args, &gBootDevices), STATUS_OK);
		EXPECT_EQ(platform_register_boot_device(gBootDevices.Head()),
			STATUS_OK);

		const void* data;
		int32 dataSize;
		ASSERT_EQ(gBootVolume.FindData("boot method", kInt32Type, &data,
			&dataSize), STATUS_OK);
		EXPECT_EQ(dataSize, 4);
		EXPECT_EQ(*(const int32*)data, 0);
		ASSERT_EQ(gBootVolume.FindData("disk identifier", kRawType, &data,
			&dataSize), STATUS_OK);
		// The record has 11 zero bytes, the disk size in 8 bytes, and five pairs of an 8-byte
		// offset and a 4-byte sum: 11 + 8 + 5 * 12 = 79. Its fields are unaligned, hence the
		// memcpy() calls.
		ASSERT_EQ(dataSize, 79);

		const uint8* record = (const uint8*)data;
		int64 recordedSize;
		memcpy(&recordedSize, record + 11, 8);
		EXPECT_EQ(recordedSize, (int64)size);
		for (int32 i = 0; i < 11; i++)
			EXPECT_EQ(record[i], 0);

		int64 blocks = size / 512;
		// For 130972 bytes these are 0, 512, 4096 + 127 = 4223, 6144 + 127 = 6271 and 2048. For
		// 4300 bytes the third and fourth become 4100 and 6148. The remainder keeps the last one
		// inside a disk of fewer than five blocks.
		const int64 offsets[5] = { 0, 512, 2 * 2048 + (int64)size / 1024,
			3 * 2048 + (int64)size / 1024, 4 % blocks * 512 };
		for (int32 k = 0; k < 5; k++) {
			test_set_context("size %zu, check sum %d", size, (int)k);
			int64 offset;
			uint32 sum;
			memcpy(&offset, record + 19 + k * 12, 8);
			memcpy(&sum, record + 19 + k * 12 + 8, 4);
			EXPECT_EQ(offset, offsets[k]);
			uint32 expected = 0;
			// Adds up 32-bit words, wrapping on overflow. An offset past the end never enters the
			// loop and leaves the sum at 0.
			for (int64 i = 0; i < 512 && offset + i < (int64)size; i += 4) {
				uint8 word[4] = {};
				for (int64 j = 0; j < 4 && offset + i + j < (int64)size; j++)
					word[j] = sImage[offset + i + j];
				uint32 value;
				memcpy(&value, word, 4);
				expected += value;
			}
			EXPECT_EQ(sum, expected);
		}
		// The next round looks at Head() again, so the device of this round must be gone by then.
		clear_lists();
	}
	test_clear_context();
}
