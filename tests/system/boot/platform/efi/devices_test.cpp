// The firmware's block devices on the simulated firmware: which handles
// become devices, how reads become whole-block reads, which partitions may
// be booted from (disks made by sgdisk, sfdisk, mkfs.fat and mkbfs before
// the test runs; see make-disk-images) and how the boot disk is described.

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <efi/efi_platform.h>
#include <generic/debug_log.h>
#include <host/process.h>
#include <util/KMessage.h>

#include "memory_tree.h"
#include "partition_fixtures.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const size_t kBlockSize = 512;
// where make-disk-images puts the partitions
const off_t kESPOffset = 2048 * kBlockSize;
const off_t kGPTBFSOffset = 6144 * kBlockSize;
const off_t kMBRBFSOffset = 2048 * kBlockSize;
const uint64 kGPTEntriesBlock = 2;
const size_t kGPTEntrySize = 128;


struct Image {
	uint8* data;
	uint8* original;
	size_t size;

	void Restore() { memcpy(data, original, size); }
};


// The test's working directory holds the images (see CMakeLists.txt).
bool
load_image(const char* name, Image* image)
{
	int fd = host_open(name, HOST_O_RDONLY, 0);
	if (fd < 0) {
		test_set_context("%s is missing: run the test through ctest", name);
		return false;
	}
	image->size = host_file_size(fd);
	image->data = (uint8*)firmware_low_memory(image->size);
	image->original = (uint8*)firmware_low_memory(image->size);
	bool complete = host_pread(fd, image->data, image->size, 0)
		== (ssize_t)image->size;
	host_close(fd);
	memcpy(image->original, image->data, image->size);
	return complete;
}


// A fresh firmware, VFS and log position; no devices listed yet. The
// loader heap comes from the firmware's pages.
size_t
start_over()
{
	clear_lists();
	firmware_reset();
	memory_tree_reset_vfs();
	return debug_log_position();
}


bool
logged(size_t position, const char* text)
{
	return strstr(platform_debug_get_log_buffer(NULL) + position, text)
		!= NULL;
}


// The line the partition test logs about a partition of the device.
bool
logged_about(size_t position, Node* device, boot::Partition* partition,
	const char* text)
{
	char line[256];
	snprintf(line, sizeof(line), "efi/devices: device_contains_partition %p "
		"%p %s", device, partition, text);
	return logged(position, line);
}


status_code
boot_partitions(Node* device, PartitionList& candidates)
{
	stage2_args args = {};
	candidates.MakeEmpty();
	return platform_get_boot_partitions(&args, device, &gPartitions,
		&candidates);
}


Node*
list_devices()
{
	stage2_args args = {};
	if (platform_add_boot_device(&args, &gBootDevices) != STATUS_OK)
		return NULL;
	return gBootDevices.Head();
}


uint32
sum_of(const uint8* block, size_t size)
{
	uint32 sum = 0;
	for (size_t i = 0; i < size; i += 4) {
		uint32 word;
		memcpy(&word, block + i, 4);
		sum += word;
	}
	return sum;
}

}	// namespace


TEST(EFIDevices, ListsTheWholeDisksItCanRead)
{
	struct {
		const char* name;
		bool present;
		bool logical;
		bool removable;
		uint32 blockSize;
		uint64 lastBlock;
		bool accepted;
	} const kCases[] = {
		{ "a fixed disk", true, false, false, 512, 99, true },
		{ "a removable disk", true, false, true, 512, 199, true },
		{ "an empty drive", false, false, true, 512, 0, false },
		{ "the firmware's partition", true, true, false, 512, 49, false },
		{ "4096-byte blocks", true, false, false, 4096, 9, true },
		{ "8192-byte blocks", true, false, false, 8192, 9, true },
		{ "16384-byte blocks", true, false, false, 16384, 9, false },
		{ "no block size", true, false, false, 0, 9, false },
		{ "520-byte blocks", true, false, false, 520, 9, false },
		{ "256-byte blocks", true, false, false, 256, 9, false },
		{ "more bytes than an offset holds", true, false, false, 4096,
			1ULL << 51, false },
		{ "the last block of all", true, false, false, 512, ~0ULL, false },
	};
	start_over();
	static uint8 sEmpty[512];
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		SimulatedBlockDevice* device = firmware_add_block_device(sEmpty,
			sizeof(sEmpty), 512);
		device->media.MediaPresent = kCases[i].present;
		device->media.LogicalPartition = kCases[i].logical;
		device->media.RemovableMedia = kCases[i].removable;
		device->media.BlockSize = kCases[i].blockSize;
		device->media.LastBlock = kCases[i].lastBlock;
	}

	size_t position = debug_log_position();
	stage2_args args = {};
	ASSERT_EQ(platform_add_boot_device(&args, &gBootDevices), STATUS_OK);
	// the firmware's order, the accepted ones only
	Node* device = gBootDevices.Head();
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		if (!kCases[i].accepted)
			continue;
		test_set_context("%s", kCases[i].name);
		ASSERT_TRUE(device != NULL);
		EXPECT_EQ(device->Size(),
			(off_t)((kCases[i].lastBlock + 1) * kCases[i].blockSize));
		EXPECT_EQ(device->BlockSize(), kCases[i].blockSize);
		device = gBootDevices.GetNext(device);
	}
	test_clear_context();
	EXPECT_TRUE(device == NULL);

	char line[160];
	snprintf(line, sizeof(line), "efi/devices: platform_add_boot_device: %p: "
		"present: true, logical: false, removeable: true, blocksize: 512, "
		"lastblock: 199\n", &gFirmware.blockDevices[1].protocol);
	EXPECT_TRUE(logged(position, line));
	snprintf(line, sizeof(line), "efi/devices: platform_add_boot_device: %p "
		"accepted device %p\n", &gFirmware.blockDevices[0].protocol,
		gBootDevices.Head());
	EXPECT_TRUE(logged(position, line));

	// every device was added at once
	EXPECT_EQ(platform_add_block_devices(&args, &gBootDevices), STATUS_OK);
	EXPECT_EQ(gBootDevices.Count(), 4);
	clear_lists();
}


// An empty drive, or no block device at all (the firmware's LocateHandle
// answers EFI_NOT_FOUND then, as on a machine booted from the network).
TEST(EFIDevices, NoDiskToRead)
{
	for (int32 handles = 0; handles < 2; handles++) {
		test_set_context("%d handles", (int)handles);
		size_t position = start_over();
		static uint8 sEmpty[512];
		if (handles > 0) {
			firmware_add_block_device(sEmpty, sizeof(sEmpty), 512)
				->media.MediaPresent = false;
		}
		stage2_args args = {};
		EXPECT_EQ(platform_add_boot_device(&args, &gBootDevices),
			STATUS_NO_SUCH_ENTRY);
		EXPECT_TRUE(logged(position,
			"efi/devices: platform_add_boot_device: No devices\n"));
		EXPECT_EQ(platform_add_block_devices(&args, &gBootDevices),
			STATUS_NO_SUCH_ENTRY);
		EXPECT_TRUE(logged(position,
			"efi/devices: platform_add_block_devices: No block devices\n"));
	}
}


TEST(EFIDevices, FirmwareFailuresWhileListingPanic)
{
	start_over();
	console_init();
	static uint8 sEmpty[512];
	stage2_args args = {};
	firmware_add_block_device(sEmpty, sizeof(sEmpty), 512)->handleStatus
		= EFI_UNSUPPORTED;
	EXPECT_PANIC(platform_add_boot_device(&args, &gBootDevices),
		"Cannot get block device handle!");

	gFirmware.locateSizeStatus = EFI_DEVICE_ERROR;
	EXPECT_PANIC(platform_add_boot_device(&args, &gBootDevices),
		"Cannot read size of block device handles!");
}


// A read larger than the extents hold asks the firmware for the whole
// blocks it touches; a read that reaches past the end fails as a whole, and
// nothing is written. Whole blocks into a buffer the medium can take are
// read straight into it; anything else through a buffer of the device's
// own.
TEST(EFIDevices, ReadsWholeBlocks)
{
	struct {
		uint32 blockSize;
		uint32 ioAlign;
		size_t bufferOffset;
		off_t position;
		size_t size;
		ssize_t result;
		const char* request;
		bool direct;
	} const kCases[] = {
		{ 512, 0, 0, 511, 16386, 16386, "ReadBlocks 0 17408\n", false },
		{ 512, 0, 0, 1024, 16896, 16896, "ReadBlocks 2 16896\n", true },
		{ 512, 0, 0, 1000, 17000, 17000, "ReadBlocks 1 17920\n", false },
		{ 512, 0, 0, 0, 65536, 65536, "ReadBlocks 0 65536\n", true },
		{ 512, 0, 0, 1024, 17000, 17000, "ReadBlocks 2 17408\n", false },
		{ 512, 0, 3, 1024, 16896, 16896, "ReadBlocks 2 16896\n", true },
		{ 512, 1, 3, 1024, 16896, 16896, "ReadBlocks 2 16896\n", true },
		{ 512, 16, 0, 1024, 16896, 16896, "ReadBlocks 2 16896\n", true },
		{ 512, 16, 8, 1024, 16896, 16896, "ReadBlocks 2 16896\n", false },
		{ 512, 0, 0, 49151, 16386, STATUS_ERROR, NULL, false },
		{ 512, 0, 0, 65536, 1, STATUS_ERROR, NULL, false },
		{ 512, 0, 0, -1, 1, STATUS_ERROR, NULL, false },
		{ 512, 0, 0, 100, 0, 0, NULL, false },
		{ 4096, 0, 0, 4095, 16386, 16386, "ReadBlocks 0 24576\n", false },
		{ 4096, 0, 0, 5000, 17000, 17000, "ReadBlocks 1 20480\n", false },
		{ 4096, 0, 0, 4096, 20480, 20480, "ReadBlocks 1 20480\n", true },
		{ 4096, 0, 0, 4096, 61441, STATUS_ERROR, NULL, false },
	};
	static uint8 sDisk[65536];
	for (size_t i = 0; i < sizeof(sDisk); i++)
		sDisk[i] = (uint8)(i * 7 + i / 256);

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%u-byte blocks, IoAlign %u, buffer +%zu, %zu bytes "
			"at %ld", (unsigned)kCases[i].blockSize,
			(unsigned)kCases[i].ioAlign, kCases[i].bufferOffset,
			kCases[i].size, (long)kCases[i].position);
		start_over();
		firmware_add_block_device(sDisk, sizeof(sDisk), kCases[i].blockSize);
		SimulatedBlockDevice& disk = gFirmware.blockDevices[0];
		disk.media.IoAlign = kCases[i].ioAlign;
		Node* device = list_devices();
		ASSERT_TRUE(device != NULL);
		gFirmware.eventsLength = 0;

		alignas(64) static uint8 space[64 + 65536 + 1];
		uint8* buffer = space + kCases[i].bufferOffset;
		memset(space, 0xee, sizeof(space));
		EXPECT_EQ(device->ReadAt(NULL, kCases[i].position, buffer,
			kCases[i].size), kCases[i].result);
		if (kCases[i].result > 0) {
			EXPECT_MEMEQ(buffer, sDisk + kCases[i].position, kCases[i].size);
			EXPECT_EQ(buffer[kCases[i].size], 0xee);
		}
		if (kCases[i].request != NULL) {
			EXPECT_TRUE(firmware_event_index(kCases[i].request) >= 0);
			EXPECT_EQ(disk.readCount, 1);
			EXPECT_EQ(disk.lastBuffer == buffer, kCases[i].direct);
		} else
			EXPECT_EQ(disk.readCount, 0);
		EXPECT_EQ(device->WriteAt(NULL, 0, buffer, 1), STATUS_UNSUPPORTED);
		clear_lists();
	}
}


// Small reads come from 64 KiB extents of the disk, each read once while
// it is among the eight used last; the last one ends with the disk. A
// medium taken out or changed is read afresh, and an extent the firmware
// cannot read leaves the request to its own blocks.
TEST(EFIDevices, SmallReadsComeFromExtents)
{
	const size_t kExtent = 65536;
	// ten extents and a partial one
	static uint8 sDisk[10 * kExtent + 8192];
	for (size_t i = 0; i < sizeof(sDisk); i++)
		sDisk[i] = (uint8)(i * 13 + i / 509);
	struct {
		const char* name;
		off_t position;
		size_t size;
		const char* request;	// NULL: no firmware read
	} const kSteps[] = {
		{ "one byte", 511, 1, "ReadBlocks 0 65536\n" },
		{ "beside it", 500, 24, NULL },
		{ "across two extents", 65500, 100, "ReadBlocks 128 65536\n" },
		{ "the last, partial extent", 10 * kExtent + 100, 8000,
			"ReadBlocks 1280 8192\n" },
		{ "the largest small read", 2 * kExtent + 100, 16384,
			"ReadBlocks 256 65536\n" },
		{ "a fifth extent", 4 * kExtent, 512, "ReadBlocks 512 65536\n" },
		{ "a sixth", 5 * kExtent, 512, "ReadBlocks 640 65536\n" },
		{ "a seventh", 6 * kExtent, 512, "ReadBlocks 768 65536\n" },
		{ "the first again", 2000, 16, NULL },
		{ "an eighth", 7 * kExtent, 512, "ReadBlocks 896 65536\n" },
		// the second extent was used least recently
		{ "a ninth", 8 * kExtent, 512, "ReadBlocks 1024 65536\n" },
		{ "the first, still there", 0, 512, NULL },
		{ "the second, evicted", kExtent, 512, "ReadBlocks 128 65536\n" },
	};
	start_over();
	SimulatedBlockDevice* simulated = firmware_add_block_device(sDisk,
		sizeof(sDisk), 512);
	Node* device = list_devices();
	ASSERT_TRUE(device != NULL);
	uint8 buffer[16384];
	for (size_t i = 0; i < TEST_CASE_COUNT(kSteps); i++) {
		test_set_context("%s", kSteps[i].name);
		gFirmware.eventsLength = 0;
		simulated->readCount = 0;
		ASSERT_EQ(device->ReadAt(NULL, kSteps[i].position, buffer,
			kSteps[i].size), (ssize_t)kSteps[i].size);
		EXPECT_MEMEQ(buffer, sDisk + kSteps[i].position, kSteps[i].size);
		if (kSteps[i].request != NULL) {
			EXPECT_EQ(simulated->readCount, 1);
			EXPECT_TRUE(firmware_event_index(kSteps[i].request) >= 0);
		} else
			EXPECT_EQ(simulated->readCount, 0);
	}

	// the last extent, read before the disk grew, is short of the new end
	test_set_context("a grown disk");
	ASSERT_EQ(device->ReadAt(NULL, 10 * kExtent, buffer, 16), 16);
	simulated->media.LastBlock += 16;
	simulated->readCount = 0;
	gFirmware.eventsLength = 0;
	static const uint8 kZeroes[100] = {};
	EXPECT_EQ(device->ReadAt(NULL, sizeof(sDisk) + 100, buffer, 100), 100);
	EXPECT_MEMEQ(buffer, kZeroes, 100);
	EXPECT_EQ(simulated->readCount, 1);
	EXPECT_TRUE(firmware_event_index("ReadBlocks 1280 16384\n") >= 0);
	simulated->media.LastBlock -= 16;

	test_set_context("another medium");
	simulated->media.MediaId++;
	simulated->readCount = 0;
	EXPECT_EQ(device->ReadAt(NULL, 0, buffer, 512), 512);
	EXPECT_EQ(simulated->readCount, 1);

	test_set_context("no medium");
	simulated->media.MediaPresent = false;
	EXPECT_EQ(device->ReadAt(NULL, 0, buffer, 512), STATUS_ERROR);
	simulated->media.MediaPresent = true;
	simulated->readCount = 0;
	EXPECT_EQ(device->ReadAt(NULL, 0, buffer, 512), 512);
	EXPECT_EQ(simulated->readCount, 1);

	test_set_context("a bad block beside the request");
	size_t position = debug_log_position();
	simulated->failReads = true;
	simulated->failBlock = 9 * 128 + 5;
	gFirmware.eventsLength = 0;
	EXPECT_EQ(device->ReadAt(NULL, 9 * kExtent + 1024, buffer, 100), 100);
	EXPECT_MEMEQ(buffer, sDisk + 9 * kExtent + 1024, 100);
	EXPECT_TRUE(firmware_event_index("ReadBlocks 1154 512\n") >= 0);
	EXPECT_FALSE(logged(position, "blockIo error"));
	EXPECT_EQ(device->ReadAt(NULL, 9 * kExtent + 5 * 512, buffer, 100),
		STATUS_ERROR);
	EXPECT_TRUE(logged(position,
		"ReadAt: blockIo error reading from device!\n"));
	test_clear_context();
	clear_lists();
}


TEST(EFIDevices, AFailedReadIsAnError)
{
	static uint8 sDisk[8192];
	size_t position = start_over();
	SimulatedBlockDevice* simulated = firmware_add_block_device(sDisk,
		sizeof(sDisk), 512);
	Node* device = list_devices();
	ASSERT_TRUE(device != NULL);
	simulated->failReads = true;
	simulated->failBlock = 3;

	uint8 buffer[1024];
	EXPECT_EQ(device->ReadAt(NULL, 1500, buffer, 100), STATUS_ERROR);
	EXPECT_TRUE(logged(position, "ReadAt: blockIo error reading from device!\n"));
	EXPECT_EQ(device->ReadAt(NULL, 1000, buffer, 100), 100);

	// a medium taken out since
	simulated->failReads = false;
	simulated->media.MediaPresent = false;
	EXPECT_EQ(device->ReadAt(NULL, 1000, buffer, 100), STATUS_ERROR);
	clear_lists();
}


// On a GPT disk only the BFS partition qualifies, and only while the disk
// still holds the table the partitioning module parsed.
TEST(EFIDevices, BootPartitionsOfAGPTDisk)
{
	start_over();
	Image image;
	ASSERT_TRUE(load_image("gpt.img", &image));

	enum Change { kNone, kHeader, kEntry, kHeaderUnreadable,
		kEntriesUnreadable };
	struct {
		const char* name;
		Change change;
		const char* logLine;
	} const kCases[] = {
		{ "the disk as parsed", kNone, "partition entry 1 is BFS\n" },
		{ "another table header on the disk", kHeader,
			"GPT device's header differs from EFI one\n" },
		{ "another entry on the disk", kEntry,
			"partition entry 1 differs from EFI one\n" },
		{ "an unreadable header", kHeaderUnreadable,
			"didn't read block -1 read vs 512\n" },
		{ "unreadable entries", kEntriesUnreadable,
			"didn't read partition entries -1 read vs 128\n" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		start_over();
		image.Restore();
		SimulatedBlockDevice* simulated = firmware_add_block_device(image.data,
			image.size, kBlockSize);
		Node* device = list_devices();
		ASSERT_TRUE(device != NULL);
		ASSERT_EQ(add_partitions_for(device, false, true), STATUS_OK);
		boot::Partition* esp = partition_at_offset(kESPOffset);
		boot::Partition* bfs = partition_at_offset(kGPTBFSOffset);
		ASSERT_TRUE(esp != NULL && bfs != NULL);

		switch (kCases[i].change) {
			case kNone:
				break;
			case kHeader:
				// a byte of the disk GUID
				image.data[kBlockSize + 56]++;
				break;
			case kEntry:
				// the BFS partition's first block
				image.data[kGPTEntriesBlock * kBlockSize + kGPTEntrySize + 32]++;
				break;
			case kHeaderUnreadable:
				simulated->failReads = true;
				simulated->failBlock = 1;
				break;
			case kEntriesUnreadable:
				simulated->failReads = true;
				simulated->failBlock = kGPTEntriesBlock;
				break;
		}

		size_t position = debug_log_position();
		PartitionList candidates;
		bool accepted = kCases[i].change == kNone;
		EXPECT_EQ(boot_partitions(device, candidates),
			accepted ? STATUS_OK : STATUS_NO_SUCH_ENTRY);
		EXPECT_TRUE(logged(position, kCases[i].logLine));
		if (accepted) {
			ASSERT_EQ(candidates.Count(), 1);
			EXPECT_EQ((void*)candidates.ItemAt(0), (void*)bfs);
			EXPECT_TRUE(logged(position,
				"partition entry 0 with EFI header, but not BFS\n"));
		} else {
			EXPECT_TRUE(logged(position,
				"efi/devices: platform_get_boot_partitions: No boot "
				"partitions\n"));
		}
		// the candidates stay in the partition list
		EXPECT_EQ(gPartitions.Count(), 2);
	}
	clear_lists();
}


// The partition list holds the partitions of the disks searched before: a
// disk is offered only its own, even when another disk is its copy.
TEST(EFIDevices, BootPartitionsOfTheDiskItself)
{
	start_over();
	Image image;
	ASSERT_TRUE(load_image("gpt.img", &image));
	firmware_add_block_device(image.data, image.size, kBlockSize);
	firmware_add_block_device(image.data, image.size, kBlockSize);
	Node* first = list_devices();
	ASSERT_TRUE(first != NULL);
	Node* second = gBootDevices.GetNext(first);
	ASSERT_TRUE(second != NULL);

	ASSERT_EQ(add_partitions_for(first, false, true), STATUS_OK);
	size_t position = debug_log_position();
	PartitionList candidates;
	EXPECT_EQ(boot_partitions(second, candidates), STATUS_NO_SUCH_ENTRY);
	EXPECT_TRUE(logged(position, "partition of another device\n"));

	ASSERT_EQ(add_partitions_for(second, false, true), STATUS_OK);
	EXPECT_EQ(boot_partitions(second, candidates), STATUS_OK);
	ASSERT_EQ(candidates.Count(), 1);
	EXPECT_EQ(candidates.ItemAt(0)->offset, kGPTBFSOffset);
	EXPECT_EQ((void*)candidates.ItemAt(0)->Device(), (void*)second);
	clear_lists();
}


// Without a GPT a partition qualifies when it lies within its disk.
TEST(EFIDevices, BootPartitionsOfAnMBRDisk)
{
	start_over();
	Image image;
	ASSERT_TRUE(load_image("mbr.img", &image));
	firmware_add_block_device(image.data, image.size, kBlockSize);
	Node* device = list_devices();
	ASSERT_TRUE(device != NULL);
	ASSERT_EQ(add_partitions_for(device, false, true), STATUS_OK);
	// the BFS partition ends at the disk's last byte
	boot::Partition* bfs = partition_at_offset(kMBRBFSOffset);
	ASSERT_TRUE(bfs != NULL);
	EXPECT_EQ(bfs->offset + bfs->size, (off_t)image.size);
	boot::Partition* beyond = add_partition(device, kMBRBFSOffset,
		image.size - kMBRBFSOffset + 1);
	boot::Partition* negative = add_partition(device, -512, 1024);

	size_t position = debug_log_position();
	PartitionList candidates;
	EXPECT_EQ(boot_partitions(device, candidates), STATUS_OK);
	ASSERT_EQ(candidates.Count(), 1);
	EXPECT_EQ((void*)candidates.ItemAt(0), (void*)bfs);
	EXPECT_TRUE(logged_about(position, device, bfs, "partition entry without "
		"EFI header, within limits\n"));
	EXPECT_TRUE(logged_about(position, device, beyond, "partition entry "
		"without EFI header, out of bounds\n"));
	EXPECT_TRUE(logged_about(position, device, negative, "partition entry "
		"without EFI header, out of bounds\n"));
	char line[160];
	snprintf(line, sizeof(line), "efi/devices: platform_get_boot_partitions "
		"accepted partition %p from device %p\n", bfs, device);
	EXPECT_TRUE(logged(position, line));
	clear_lists();
}


// The boot disk is told by its size and the sums of five 512-byte blocks;
// a block that cannot be read sums to 0.
TEST(EFIDevices, DescribesTheBootDisk)
{
	start_over();
	Image image;
	ASSERT_TRUE(load_image("gpt.img", &image));
	SimulatedBlockDevice* simulated = firmware_add_block_device(image.data,
		image.size, kBlockSize);
	Node* device = list_devices();
	ASSERT_TRUE(device != NULL);
	simulated->failReads = true;
	simulated->failBlock = 0;

	gBootVolume.SetTo(0);
	EXPECT_EQ(platform_register_boot_device(device), STATUS_OK);
	const void* data;
	int32 dataSize;
	ASSERT_EQ(gBootVolume.FindData("boot method", kInt32Type, &data,
		&dataSize), STATUS_OK);
	EXPECT_EQ(*(const int32*)data, 0);
	ASSERT_EQ(gBootVolume.FindData("disk identifier", kRawType, &data,
		&dataSize), STATUS_OK);
	ASSERT_EQ(dataSize, 79);

	const uint8* record = (const uint8*)data;
	for (int32 i = 0; i < 11; i++)
		EXPECT_EQ(record[i], 0);
	int64 size;
	memcpy(&size, record + 11, 8);
	EXPECT_EQ(size, (int64)image.size);
	const int64 kOffsets[4] = { 0, 512, 2 * 2048 + size / 1024,
		3 * 2048 + size / 1024 };
	for (int32 k = 0; k < 5; k++) {
		test_set_context("check sum %d", (int)k);
		int64 offset;
		uint32 sum;
		memcpy(&offset, record + 19 + k * 12, 8);
		memcpy(&sum, record + 19 + k * 12 + 8, 4);
		if (k < 4)
			EXPECT_EQ(offset, kOffsets[k]);
		else {
			// a block chosen by the clock
			EXPECT_EQ(offset % 512, 0);
			EXPECT_LT(offset, size);
		}
		uint32 expected = offset < 512 ? 0 : sum_of(image.data + offset, 512);
		EXPECT_EQ(sum, expected);
	}
	clear_lists();
}
