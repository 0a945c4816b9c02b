// Host files as VFS nodes: what loader-host reads settings files and disk
// images through.

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <host/host_file.h>

#include "heap_setup.h"
#include "test.h"

// The test binary itself is a host file that surely exists.
static const char* const kOwnImage = "/proc/self/exe";


TEST(HostFile, ReadsAtAnyPositionAndSize)
{
	ensure_heap();
	HostFileNode* node;
	ASSERT_EQ(host_file_open(kOwnImage, false, &node), STATUS_OK);
	EXPECT_EQ(node->Type(), S_IFREG);
	off_t size = node->Size();
	// Makes sure that the reads at the start and the one two bytes before the end have data to
	// find.
	ASSERT_TRUE(size > 64);

	char buffer[16];
	EXPECT_EQ(node->ReadAt(NULL, 0, buffer, 4), 4);
	// The octal escape stops after three digits. A hexadecimal one would take the following E as
	// another digit.
	EXPECT_MEMEQ(buffer, "\177ELF", 4);
	EXPECT_EQ(node->ReadAt(NULL, 1, buffer, 3), 3);
	EXPECT_MEMEQ(buffer, "ELF", 3);
	// Only two bytes are left here, so the read is cut short. Right at the end it gives 0, and a
	// negative position is an error.
	EXPECT_EQ(node->ReadAt(NULL, size - 2, buffer, sizeof(buffer)), 2);
	EXPECT_EQ(node->ReadAt(NULL, size, buffer, sizeof(buffer)), 0);
	EXPECT_EQ(node->ReadAt(NULL, -1, buffer, 1), STATUS_INVALID_ARGUMENT);

	char name[8];
	EXPECT_EQ(node->GetName(name, sizeof(name)), STATUS_OK);
	// The name is the whole path, not its last part. It is cut to 7 characters plus the NUL, and
	// the call still succeeds.
	EXPECT_STREQ(name, "/proc/s");
	EXPECT_EQ(node->GetName(NULL, 8), STATUS_INVALID_ARGUMENT);

	// through a loader descriptor, which holds its own reference
	int fd = open_node(node, O_RDONLY);
	ASSERT_TRUE(fd >= 0);
	// Gives up the test's own reference. The descriptor keeps the node alive for the calls below,
	// and node must not be used after the close.
	EXPECT_EQ(node->Release(), STATUS_OK);
	struct stat stat;
	EXPECT_EQ(fstat(fd, &stat), 0);
	EXPECT_EQ(stat.st_size, size);
	EXPECT_EQ(read_pos(fd, 1, buffer, 3), 3);
	EXPECT_MEMEQ(buffer, "ELF", 3);
	// The expected result is 1, not the 0 that POSIX close() returns.
	EXPECT_EQ(close(fd), 1);
}


TEST(HostFile, WritesOnlyWhenWritable)
{
	ensure_heap();
	HostFileNode* node;
	ASSERT_EQ(host_file_open(kOwnImage, false, &node), STATUS_OK);
	EXPECT_EQ(node->WriteAt(NULL, 0, "x", 1), STATUS_READ_ONLY);
	node->Release();

	ASSERT_EQ(host_file_open("/dev/null", false, &node), STATUS_OK);
	// The device itself would take any write, so this refusal can only come from the node being
	// opened as not writable.
	EXPECT_EQ(node->WriteAt(NULL, 0, "abc", 3), STATUS_READ_ONLY);
	node->Release();
	ASSERT_EQ(host_file_open("/dev/null", true, &node), STATUS_OK);
	EXPECT_EQ(node->WriteAt(NULL, 0, "abc", 3), 3);
	EXPECT_EQ(node->WriteAt(NULL, -1, "abc", 3), STATUS_INVALID_ARGUMENT);
	node->Release();
}


TEST(HostFile, FilesThatCannotBeOpened)
{
	ensure_heap();
	static const struct {
		const char* path;
		status_code status;
	} kCases[] = {
		{ "/no/such/file", STATUS_NO_SUCH_ENTRY },
		{ "/", STATUS_IS_A_DIRECTORY },
		{ "/proc/self/exe/below", STATUS_NOT_A_DIRECTORY },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].path);
		// Reset for each case, to show that a failed open hands out no node.
		HostFileNode* node = NULL;
		EXPECT_EQ(host_file_open(kCases[i].path, false, &node),
			kCases[i].status);
		EXPECT_TRUE(node == NULL);
	}
	test_clear_context();
	// Takes negated error numbers: -2 is ENOENT. A number without a mapping ends up as a general
	// I/O error.
	EXPECT_EQ(host_error_to_status(-2), STATUS_NO_SUCH_ENTRY);
	EXPECT_EQ(host_error_to_status(-9999), STATUS_IO_ERROR);
}
