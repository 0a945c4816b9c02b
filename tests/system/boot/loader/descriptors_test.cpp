// File descriptors: the table's limits, references, offsets and the
// failures of the POSIX-like calls.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boot/platform.h>
#include <boot/vfs.h>
#include <generic/debug_log.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// /disk/{file "0123456789", directory/}
struct Tree {
	MemoryDirectory* disk;
	MemoryFile* file;
	MemoryDirectory* directory;

	Tree()
	{
		memory_tree_reset_vfs();
		disk = memory_tree_directory(NULL, "disk");
		file = memory_tree_file(disk, "file", "0123456789", 10);
		directory = memory_tree_directory(disk, "directory");
		memory_tree_mount(disk);
		// The mount keeps its own reference, so each node of the tree rests at a count of 1, which
		// the tests compare against.
		disk->Release();
	}
};


// Takes at most fRemaining bytes in all; once they are used up a write
// fails.
class LimitedSink : public Node {
public:
	LimitedSink(size_t remaining) : fWrites(0), fRemaining(remaining) {}

	virtual ssize_t ReadAt(void*, off_t, void*, size_t) { return 0; }
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize)
	{
		fWrites++;
		// An empty write still succeeds on a full sink; only a write with bytes to store fails.
		if (fRemaining == 0 && bufferSize > 0)
			return STATUS_NO_SPACE;
		// Cuts the write short instead of failing: with 1 byte left, a 3-byte write returns 1.
		if (bufferSize > fRemaining)
			bufferSize = fRemaining;
		fRemaining -= bufferSize;
		return bufferSize;
	}

	// Counts every attempt, failed and empty ones included, so a test can tell where writev()
	// stopped.
	int fWrites;

private:
	size_t fRemaining;
};


// A node whose Open fails.
class UnopenableNode : public Node {
public:
	virtual status_code Open(void** cookie, int mode) { return STATUS_IO_ERROR; }
	virtual ssize_t ReadAt(void*, off_t, void*, size_t) { return 0; }
	virtual ssize_t WriteAt(void*, off_t, const void*, size_t) { return 0; }
	// Makes the count visible to tests, which check that a failed open left it as it was.
	int32 References() const { return fRefCount; }
};


// Seeking by 0 from the current position reports the offset without moving it.
off_t
offset_of(int fd)
{
	return lseek(fd, 0, SEEK_CUR);
}

}	// namespace


TEST(Descriptors, SixtyFourAreOpenAtMostAndFreedNumbersAreReused)
{
	Tree tree;
	int fds[64];
	for (int i = 0; i < 64; i++) {
		fds[i] = open("/disk/file", O_RDONLY);
		// Numbers are handed out from 0 upwards, which also requires that no descriptor was left
		// open before this test.
		ASSERT_EQ(fds[i], i);
	}
	// One reference for each of the 64 descriptors and one held by the tree.
	EXPECT_EQ(tree.file->References(), 65);

	errno = 0;
	EXPECT_EQ(open("/disk/file", O_RDONLY), -1);
	EXPECT_EQ(errno, STATUS_ERROR);
	// open() reports through -1 and errno, whereas open_node() returns the status itself.
	EXPECT_EQ(open_node(tree.file, O_RDONLY), STATUS_ERROR);
	EXPECT_EQ(tree.file->References(), 65);

	// 17 is freed before 5, yet 5 is handed out first: the lowest free number is taken, not the
	// one freed last.
	EXPECT_EQ(close(17), 0);
	EXPECT_EQ(close(5), 0);
	EXPECT_EQ(open("/disk/file", O_RDONLY), 5);
	EXPECT_EQ(open_node(tree.file, O_RDONLY), 17);

	// 5 and 17 are open again under their old numbers, so this loop closes all 64.
	for (int i = 0; i < 64; i++)
		EXPECT_EQ(close(fds[i]), 0);
	EXPECT_EQ(tree.file->References(), 1);
	EXPECT_EQ(tree.disk->References(), 1);
}


// Device handles, as volumes keep them, come from a set of their own: any
// number of them leaves the 64 descriptors to ordinary opens, and every
// descriptor call takes them.
TEST(Descriptors, DeviceHandlesLeaveTheDescriptorsAlone)
{
	Tree tree;
	const int kHandles = 200;
	int handles[kHandles];
	for (int i = 0; i < kHandles; i++) {
		handles[i] = open_device_handle(tree.file, O_RDONLY);
		// Handles are numbered from 64 upwards, so they can never be confused with one of the
		// table's descriptors, 0 to 63.
		ASSERT_GE(handles[i], 64);
		if (i > 0)
			ASSERT_EQ(handles[i], handles[i - 1] + 1);
	}
	EXPECT_EQ(tree.file->References(), kHandles + 1);

	// the table is still free for 64 descriptors, and for no more
	int fds[64];
	for (int i = 0; i < 64; i++) {
		fds[i] = open("/disk/file", O_RDONLY);
		ASSERT_EQ(fds[i], i);
	}
	EXPECT_EQ(open_node(tree.file, O_RDONLY), STATUS_ERROR);

	int last = handles[kHandles - 1];
	// Zeroed, so that the three bytes read below form a terminated string.
	char bytes[4] = {};
	EXPECT_EQ(read_pos(last, 6, bytes, 3), 3);
	EXPECT_STREQ(bytes, "678");
	// Reads from offset 0 and ends at 2, which shows that the positioned read at 6 left the offset
	// alone.
	EXPECT_EQ(read(last, bytes, 2), 2);
	EXPECT_EQ(lseek(last, 0, SEEK_CUR), 2);
	struct stat stat;
	EXPECT_EQ(fstat(last, &stat), 0);
	EXPECT_EQ(stat.st_size, 10);
	EXPECT_EQ((void*)get_node_from(last), (void*)tree.file);
	// dup() returns the same number and adds a user to it, so the close that follows leaves the
	// handle open and the next read still works.
	EXPECT_EQ(dup(last), last);
	EXPECT_EQ(close(last), 0);
	EXPECT_EQ(read_pos(last, 0, bytes, 1), 1);

	// a closed handle's number is the next one handed out
	EXPECT_EQ(close(handles[3]), 0);
	EXPECT_EQ(read_pos(handles[3], 0, bytes, 1), -1);
	EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
	// This also refills the closed entry, so the loop at the end finds every handle open.
	EXPECT_EQ(open_device_handle(tree.file, O_RDONLY), handles[3]);

	EXPECT_EQ(open_device_handle(NULL, O_RDONLY), STATUS_ERROR);
	UnopenableNode unopenable;
	EXPECT_EQ(open_device_handle(&unopenable, O_RDONLY), STATUS_IO_ERROR);

	for (int i = 0; i < 64; i++)
		EXPECT_EQ(close(fds[i]), 0);
	for (int i = 0; i < kHandles; i++)
		EXPECT_EQ(close(handles[i]), 0);
	EXPECT_EQ(tree.file->References(), 1);
	EXPECT_EQ(read_pos(handles[0], 0, bytes, 1), -1);
}


TEST(Descriptors, DupAddsAReferenceThatCloseTakesBack)
{
	Tree tree;
	int fd = open("/disk/file", O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	EXPECT_EQ(dup(fd), fd);
	EXPECT_EQ(dup(fd), fd);
	// The duplicates are counted by the descriptor, not by the node: the node sees the tree and
	// one descriptor, however often dup() is called.
	EXPECT_EQ(tree.file->References(), 2);

	// The open and two dups make three users; after two closes one is left and reading must still
	// work.
	EXPECT_EQ(close(fd), 0);
	EXPECT_EQ(close(fd), 0);
	char byte;
	EXPECT_EQ(read(fd, &byte, 1), 1);
	EXPECT_EQ(byte, '0');
	EXPECT_EQ(close(fd), 0);
	EXPECT_EQ(tree.file->References(), 1);

	errno = 0;
	EXPECT_EQ(close(fd), -1);
	EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
}


TEST(Descriptors, ClosingTheLastNodeReferenceReportsIt)
{
	Tree tree;
	// Without a parent no directory holds the file, so its only reference is the test's.
	MemoryFile* loose = memory_tree_file(NULL, "loose", "x", 1);
	ASSERT_TRUE(loose != NULL);
	int fd = open_node(loose, O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	// From here on the descriptor holds the last reference, and the file must not be used through
	// this pointer again.
	loose->Release();
	// 1 instead of 0 says that the close released the node's last reference.
	EXPECT_EQ(close(fd), 1);
	EXPECT_EQ(get_node_from(fd), (Node*)NULL);
}


TEST(Descriptors, OpenFailuresTakeNoSlot)
{
	Tree tree;
	UnopenableNode node;
	EXPECT_EQ(open_node(&node, O_RDONLY), STATUS_IO_ERROR);
	EXPECT_EQ(node.References(), 1);
	EXPECT_EQ(open_node(NULL, O_RDONLY), STATUS_ERROR);
	int fd = open("/disk/file", O_RDONLY);
	// Number 0 is still free, so neither failed open used up a slot.
	EXPECT_EQ(fd, 0);
	close(fd);
}


TEST(Descriptors, BadDescriptorsFailEveryCall)
{
	Tree tree;
	int openFd = open("/disk/file", O_RDONLY);
	ASSERT_EQ(openFd, 0);
	char buffer[4];
	struct stat stat;
	// One number below the table, two within it that are not open (0 is taken by openFd), and two
	// past its end.
	static const int kBad[] = { -1, 1, 63, 64, 1000 };
	for (size_t i = 0; i < TEST_CASE_COUNT(kBad); i++) {
		int fd = kBad[i];
		test_set_context("fd %d", fd);
		EXPECT_EQ(get_node_from(fd), (Node*)NULL);
		// The calls run while this array is being initialised, in the order written; the loop
		// below only compares the stored results.
		const struct {
			const char* call;
			int64 result;
		} kCalls[] = {
			{ "close", close(fd) },
			{ "dup", dup(fd) },
			{ "read", read(fd, buffer, 1) },
			{ "write", write(fd, buffer, 1) },
			{ "read_pos", read_pos(fd, 0, buffer, 1) },
			{ "write_pos", write_pos(fd, 0, buffer, 1) },
			{ "pread", pread(fd, buffer, 1, 0) },
			{ "pwrite", pwrite(fd, buffer, 1, 0) },
			{ "lseek", lseek(fd, 0, SEEK_SET) },
			{ "fstat", fstat(fd, &stat) },
		};
		for (size_t j = 0; j < TEST_CASE_COUNT(kCalls); j++) {
			test_set_context("fd %d, %s", fd, kCalls[j].call);
			EXPECT_EQ(kCalls[j].result, -1);
		}
		// every call stores the same status; check it after one of each
		errno = 0;
		EXPECT_EQ(read(fd, buffer, 1), -1);
		EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
		errno = 0;
		EXPECT_EQ(fstat(fd, &stat), -1);
		EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
		errno = 0;
		EXPECT_EQ(dup(fd), -1);
		EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
	}
	test_clear_context();
	EXPECT_EQ(close(openFd), 0);
}


TEST(Descriptors, ReadsAndWritesMoveTheOffsetPositionedOnesDoNot)
{
	Tree tree;
	int fd = open("/disk/file", O_RDWR);
	ASSERT_TRUE(fd >= 0);
	char buffer[8] = {};

	static const struct {
		ssize_t result;
		const char* bytes;
		off_t offset;
	} kReads[] = {
		{ 4, "0123", 4 },
		{ 4, "4567", 8 },
		{ 2, "89", 10 },
		{ 0, "", 10 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kReads); i++) {
		test_set_context("read %zu", i);
		// Without this the short read would leave old bytes behind: "89" read over "4567" would
		// compare as "8967".
		memset(buffer, 0, sizeof(buffer));
		EXPECT_EQ(read(fd, buffer, 4), kReads[i].result);
		EXPECT_STREQ(buffer, kReads[i].bytes);
		EXPECT_EQ(offset_of(fd), kReads[i].offset);
	}
	test_clear_context();

	memset(buffer, 0, sizeof(buffer));
	EXPECT_EQ(read_pos(fd, 2, buffer, 3), 3);
	EXPECT_STREQ(buffer, "234");
	memset(buffer, 0, sizeof(buffer));
	// pread() takes the position last, read_pos() takes it before the buffer.
	EXPECT_EQ(pread(fd, buffer, 2, 7), 2);
	EXPECT_STREQ(buffer, "78");
	EXPECT_EQ(offset_of(fd), 10);

	// From offset 1, "ab" replaces "12" and moves the offset to 3. "X" at 5 and "YZ" at 10 leave
	// it there, the latter growing the file from 10 to 12 bytes.
	EXPECT_EQ(lseek(fd, 1, SEEK_SET), 1);
	EXPECT_EQ(write(fd, "ab", 2), 2);
	EXPECT_EQ(offset_of(fd), 3);
	EXPECT_EQ(write_pos(fd, 5, "X", 1), 1);
	EXPECT_EQ(pwrite(fd, "YZ", 2, 10), 2);
	EXPECT_EQ(offset_of(fd), 3);
	EXPECT_MEMEQ(tree.file->Data(), "0ab34X6789YZ", 12);
	EXPECT_EQ(tree.file->Size(), 12);

	// the node's failures come through unchanged
	errno = 0;
	EXPECT_EQ(read_pos(fd, -1, buffer, 1), -1);
	EXPECT_EQ(errno, STATUS_INVALID_ARGUMENT);
	// A failed positioned read must not disturb the offset either.
	EXPECT_EQ(offset_of(fd), 3);
	EXPECT_EQ(close(fd), 0);

	// A directory can be opened like a file, but reading its bytes fails and the offset stays at
	// 0.
	fd = open("/disk/directory", O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	errno = 0;
	EXPECT_EQ(read(fd, buffer, 1), -1);
	EXPECT_EQ(errno, STATUS_ERROR);
	EXPECT_EQ(offset_of(fd), 0);
	EXPECT_EQ(close(fd), 0);
	EXPECT_EQ(tree.directory->References(), 1);
}


TEST(Descriptors, SeekingKeepsTheOffsetOnEveryFailure)
{
	Tree tree;
	int fd = open("/disk/file", O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	// The rows build on each other, each starting from the offset the last one left. From 6, -7
	// would give -1 and is refused, while -6 gives 0. Seeking to 15, past the 10 bytes, is
	// allowed. INT64_MAX from 15 would overflow and is refused.
	static const struct {
		off_t offset;
		int whence;
		off_t result;
		off_t after;
	} kSeeks[] = {
		{ 4, SEEK_SET, 4, 4 },
		{ -1, SEEK_SET, -1, 4 },
		{ 2, SEEK_CUR, 6, 6 },
		{ -7, SEEK_CUR, -1, 6 },
		{ -6, SEEK_CUR, 0, 0 },
		{ 0, SEEK_END, 10, 10 },
		{ -3, SEEK_END, 7, 7 },
		{ -11, SEEK_END, -1, 7 },
		{ 5, SEEK_END, 15, 15 },
		{ 1, 3, -1, 15 },
		{ 1, -1, -1, 15 },
		{ INT64_MAX, SEEK_CUR, -1, 15 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kSeeks); i++) {
		test_set_context("seek %zu", i);
		errno = 0;
		EXPECT_EQ(lseek(fd, kSeeks[i].offset, kSeeks[i].whence),
			kSeeks[i].result);
		// Every refused seek reports this status, a negative target and an unknown whence alike,
		// although the descriptor itself is open.
		EXPECT_EQ(errno, kSeeks[i].result < 0 ? STATUS_BAD_DESCRIPTOR : 0);
		EXPECT_EQ(offset_of(fd), kSeeks[i].after);
	}
	test_clear_context();

	// reading past the end gives nothing
	char byte;
	EXPECT_EQ(read(fd, &byte, 1), 0);
	EXPECT_EQ(close(fd), 0);
}


TEST(Descriptors, WritevStopsAtShortAndFailingWrites)
{
	Tree tree;
	// With capacity 3 and lengths 2, 3 and 4, the first write takes 2 bytes and the second only 1,
	// so writev() returns 3 without trying the third. With capacity 2 the second write fails: the
	// 2 bytes already written are returned, yet errno is set. Only a failure on the first write
	// gives -1.
	static const struct {
		size_t capacity;
		size_t lengths[3];
		int count;
		ssize_t result;
		int writes;
		status_code error;
	} kCases[] = {
		{ 100, { 2, 0, 3 }, 3, 5, 3, 0 },
		{ 3, { 2, 3, 4 }, 3, 3, 2, 0 },
		{ 2, { 2, 3, 4 }, 3, 2, 2, STATUS_NO_SPACE },
		{ 0, { 2, 3 }, 2, -1, 1, STATUS_NO_SPACE },
		{ 100, { 2 }, 0, 0, 0, 0 },
		{ 100, { 2 }, -1, -1, 0, STATUS_INVALID_ARGUMENT },
	};
	static char kBytes[] = "abcd";
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		// The sink lives on the stack; its own initial reference keeps the descriptor's close from
		// being the last release, hence the 0 expected from close().
		LimitedSink sink(kCases[i].capacity);
		int fd = open_node(&sink, O_RDWR);
		ASSERT_TRUE(fd >= 0);
		struct iovec vecs[3];
		for (int j = 0; j < 3; j++) {
			// All three vectors share these bytes, as only the lengths matter; none in the table
			// exceeds the four characters.
			vecs[j].iov_base = kBytes;
			vecs[j].iov_len = kCases[i].lengths[j];
		}
		errno = 0;
		EXPECT_EQ(writev(fd, vecs, kCases[i].count), kCases[i].result);
		EXPECT_EQ(sink.fWrites, kCases[i].writes);
		EXPECT_EQ(errno, kCases[i].error);
		EXPECT_EQ(close(fd), 0);
	}
}


TEST(Descriptors, FstatAndFtruncate)
{
	Tree tree;
	int fd = open("/disk/file", O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	struct stat stat = {};
	EXPECT_EQ(fstat(fd, &stat), 0);
	// The mode is the bare file type, without permission bits.
	EXPECT_EQ(stat.st_mode, (mode_t)S_IFREG);
	EXPECT_EQ(stat.st_size, 10);
	EXPECT_EQ(stat.st_ino, tree.file->Inode());
	errno = 0;
	EXPECT_EQ(fstat(fd, NULL), -1);
	EXPECT_EQ(errno, STATUS_INVALID_ARGUMENT);

	// Remembers where the log ends, so that only the text added by ftruncate() is compared.
	size_t logged = debug_log_position();
	errno = 0;
	EXPECT_EQ(ftruncate(fd, 0), -1);
	EXPECT_EQ(errno, STATUS_BAD_DESCRIPTOR);
	EXPECT_STREQ(platform_debug_get_log_buffer(NULL) + logged,
		"ftruncate() not implemented!\n");
	EXPECT_EQ(tree.file->Size(), 10);
	EXPECT_EQ(close(fd), 0);
}


TEST(Descriptors, AnAllocationFailureAfterOpenKeepsNoReference)
{
	Tree tree;
	// use up the heap; blocks are chained through their first bytes
	void* blocks = NULL;
	// Goes from large to small, so that the smaller sizes fill the gaps the larger ones cannot
	// use, down to 8 bytes.
	static const size_t kSizes[] = { 8192, 512, 64, 16, 8 };
	for (size_t i = 0; i < TEST_CASE_COUNT(kSizes); i++) {
		while (void* block = malloc(kSizes[i])) {
			*(void**)block = blocks;
			blocks = block;
		}
	}

	// Only stored here; the checks wait until the heap has been given back.
	int fd = open_node(tree.file, O_RDONLY);
	while (blocks != NULL) {
		// The link lies inside the block, so it has to be read before the block is freed.
		void* next = *(void**)blocks;
		free(blocks);
		blocks = next;
	}

	EXPECT_EQ(fd, STATUS_NO_MEMORY);
	EXPECT_EQ(tree.file->References(), 1);
	fd = open_node(tree.file, O_RDONLY);
	// The failed try took no slot, so the first number is still free.
	EXPECT_EQ(fd, 0);
	close(fd);
}
