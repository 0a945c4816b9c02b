// The descriptor stream over files of an in-memory volume.

#include <support/FdIO.h>

#include <errno.h>
#include <fcntl.h>

#include "memory_tree.h"
#include "test.h"

namespace {

const char kContents[] = "0123456789abcdef";

int
open_test_file()
{
	// The volume is built anew for each call: 16 bytes of content, so the terminating NUL of
	// kContents is not part of the file.
	memory_tree_reset_vfs();
	MemoryDirectory* volume = memory_tree_directory(NULL, "disk");
	memory_tree_file(volume, "file", kContents, 16);
	memory_tree_mount(volume);
	volume->Release();
	return open("/disk/file", O_RDONLY);
}

}	// namespace


TEST(FdIO, ReadsSeeksAndSizes)
{
	int fd = open_test_file();
	ASSERT_GE(fd, 0);
	BFdIO io(fd, true);
	// Sixteen bytes at most are read; the zeroed last byte and the zeros after a short read end
	// the string for EXPECT_STREQ.
	char buffer[17] = {};
	EXPECT_EQ(io.ReadAt(10, buffer, 4), 4);
	EXPECT_STREQ(buffer, "abcd");
	EXPECT_EQ(io.Position(), 0);
	EXPECT_EQ(io.Read(buffer, 3), 3);
	EXPECT_EQ(io.Position(), 3);
	// From position 3 this goes to 5; the next seek counts from the end, 16 - 1 = 15, which leaves
	// a single byte for the read of 4.
	EXPECT_EQ(io.Seek(2, SEEK_CUR), 5);
	EXPECT_EQ(io.Seek(-1, SEEK_END), 15);
	EXPECT_EQ(io.Read(buffer, 4), 1);
	EXPECT_EQ(buffer[0], 'f');

	off_t size = 0;
	EXPECT_EQ(io.GetSize(&size), STATUS_OK);
	EXPECT_EQ(size, 16);
	size_t read = 0;
	// Four bytes remain from offset 12, so a request for 8 is partial and read tells how many
	// came.
	EXPECT_EQ(io.ReadAtExactly(12, buffer, 8, &read), STATUS_PARTIAL_READ);
	EXPECT_EQ(read, 4);
}


TEST(FdIO, FailuresGiveTheStatus)
{
	BFdIO io(-1, false);
	char buffer[4];
	EXPECT_EQ(io.ReadAt(0, buffer, 4), STATUS_BAD_DESCRIPTOR);
	EXPECT_EQ(io.Read(buffer, 4), STATUS_BAD_DESCRIPTOR);
	EXPECT_EQ(io.Write(buffer, 4), STATUS_BAD_DESCRIPTOR);
	EXPECT_EQ(io.WriteAt(0, buffer, 4), STATUS_BAD_DESCRIPTOR);
	EXPECT_EQ(io.Seek(0, SEEK_SET), STATUS_BAD_DESCRIPTOR);
	EXPECT_EQ(io.Position(), STATUS_BAD_DESCRIPTOR);
	off_t size;
	EXPECT_EQ(io.GetSize(&size), STATUS_BAD_DESCRIPTOR);
	// The null pointer is reported even though the descriptor is bad too.
	EXPECT_EQ(io.GetSize(NULL), STATUS_INVALID_ARGUMENT);

	int fd = open_test_file();
	ASSERT_GE(fd, 0);
	BFdIO file(fd, true);
	// the volume's files are not written through descriptors opened for
	// reading, and the loader cannot truncate
	EXPECT_LT(file.SetSize(4), 0);
}


TEST(FdIO, OnlyAKeptDescriptorIsClosed)
{
	int fd = open_test_file();
	ASSERT_GE(fd, 0);
	char buffer[4];
	{
		BFdIO io(fd, false);
		EXPECT_EQ(io.ReadAt(0, buffer, 4), 4);
	}
	// Succeeds after io is destroyed, because false left the descriptor with the caller.
	EXPECT_EQ(read(fd, buffer, 4), 4);

	{
		BFdIO io(fd, true);
	}
	EXPECT_EQ(read(fd, buffer, 4), -1);
	EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
}
