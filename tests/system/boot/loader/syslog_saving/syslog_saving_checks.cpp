// Saving a syslog ring buffer to FAT32 images made by mkfs.fat and mtools
// (syslog_saving_test.sh makes them in the working directory and checks
// what was written with mtype and fsck.fat): the names taken in turn, all
// 99 names in use, and writes that fail part-way through the file.

#include <stdio.h>
#include <string.h>

#include <host/process.h>

#include "file_systems/fat/fat_test_image.h"
#include "heap_setup.h"
#include "syslog_buffer.h"
#include "syslog_saving.h"
#include "test.h"

namespace {

// 6000 bytes of text stored across the end of an 8 KiB ring, so that the
// file is written as two runs.
const int32 kRingSize = 8192;
const int32 kTextSize = 6000;
const int32 kFirst = 5000;

struct Ring {
	syslog_ring_buffer_header header;
	uint8 data[kRingSize];
};
Ring sRing;
char sText[kTextSize];


const SyslogRingBuffer&
ring()
{
	static bool sMade = false;
	if (!sMade) {
		for (int32 i = 0; i < kTextSize; i++)
			sText[i] = i % 64 == 63 ? '\n' : 'a' + i % 26;
		sRing.header.first = kFirst;
		sRing.header.in = kTextSize;
		sRing.header.size = kRingSize;
		int32 tail = kRingSize - kFirst;
		memcpy(sRing.data + kFirst, sText, tail);
		memcpy(sRing.data, sText + tail, kTextSize - tail);
		sMade = true;

		int fd = host_open("expected.txt",
			HOST_O_WRONLY | HOST_O_CREAT | HOST_O_TRUNC, 0644);
		host_write_all(fd, sText, kTextSize);
		host_close(fd);
	}
	static SyslogRingBuffer sBuffer(&sRing, kRingSize);
	return sBuffer;
}


bool
fresh_copy(const char* fixture, const char* copy)
{
	ensure_heap();
	return copy_image(fixture, copy);
}

}	// namespace


TEST(SyslogSaving, TakesTheNamesInTurn)
{
	ASSERT_TRUE(fresh_copy("blank.img", "saved.img"));
	TestImage image("saved.img");
	ASSERT_TRUE(image.Root() != NULL);
	EXPECT_EQ(save_syslog(image.Root(), ring()), STATUS_OK);
	EXPECT_EQ(save_syslog(image.Root(), ring()), STATUS_OK);

	static uint8 sRead[kTextSize + 1];
	EXPECT_EQ(read_volume_file(image, "SYSLOG00.TXT", sRead, sizeof(sRead)),
		kTextSize);
	EXPECT_MEMEQ(sRead, sText, kTextSize);
	EXPECT_EQ(read_volume_file(image, "SYSLOG01.TXT", sRead, sizeof(sRead)),
		kTextSize);
}


TEST(SyslogSaving, EmptySyslog)
{
	ASSERT_TRUE(fresh_copy("blank.img", "empty.img"));
	TestImage image("empty.img");
	ASSERT_TRUE(image.Root() != NULL);
	Ring empty = {};
	empty.header.size = kRingSize;
	EXPECT_EQ(save_syslog(image.Root(), SyslogRingBuffer(&empty, kRingSize)),
		STATUS_OK);
	uint8 byte;
	EXPECT_EQ(read_volume_file(image, "SYSLOG00.TXT", &byte, 1), 0);
}


TEST(SyslogSaving, AllNamesInUse)
{
	ASSERT_TRUE(fresh_copy("full-names.img", "all-used.img"));
	TestImage image("all-used.img");
	ASSERT_TRUE(image.Root() != NULL);
	int32 writes = image.Disk().Writes();
	EXPECT_EQ(save_syslog(image.Root(), ring()), STATUS_NAME_IN_USE);
	EXPECT_EQ(image.Disk().Writes(), writes);
}


// Every cut point of the writes a save makes, at sector granularity and
// around it: the write that crosses it fails, the ones after it work, so
// the file system can undo what it began. Each image is left as
// cut-N.img for fsck.fat.
TEST(SyslogSaving, DeviceFailingPartWay)
{
	static const off_t kCuts[] = { 0, 1, 511, 512, 513, 2048, 4095, 4096,
		4097, 6000, 6143, 6144, 8192, 10000 };
	for (size_t i = 0; i < TEST_CASE_COUNT(kCuts); i++) {
		char name[32];
		snprintf(name, sizeof(name), "cut-%lld.img", (long long)kCuts[i]);
		test_set_context("%s", name);
		ASSERT_TRUE(fresh_copy("blank.img", name));
		TestImage image(name);
		ASSERT_TRUE(image.Root() != NULL);
		image.Disk().FailWriteAfterBytes(kCuts[i], false);
		status_code status = save_syslog(image.Root(), ring());
		// the text alone takes more than the smaller budgets
		if (kCuts[i] < kTextSize)
			EXPECT_GT(image.Disk().FailedWrites(), 0);
		if (image.Disk().FailedWrites() > 0)
			EXPECT_NE(status, STATUS_OK);
		else
			EXPECT_EQ(status, STATUS_OK);
	}
	test_clear_context();
}
