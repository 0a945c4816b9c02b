// Every device write of a FAT operation fails in turn: creating a file (in
// the root, in a subdirectory, in a directory that must grow by a cluster),
// growing a file over several clusters (also from the middle of one) and
// saving the syslog as the debug menu does. For each write n of the
// operation's W writes, one copy of the fixture has write n and every later
// one fail (a device that died), another has write n fail alone, after
// which the same mount repeats the operation with a working device, as a
// user would. fat_write_failures_test.sh makes the fixtures, runs one suite
// and checks every image left here with fsck.fat and mtools, guided by the
// lines of failures.list:
//   OPERATION IMAGE MODE WRITE RESULT BYTES
// MODE "clean" (no failure), "dead" (write WRITE and all after it fail),
// "once" (write WRITE fails alone), "retried" (the image of the "once" run
// after the repeated operation); RESULT "ok" or "failed"; BYTES the bytes
// the operation reports as written (0 for a creation).

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <host/process.h>

#include "fat_test_image.h"
#include "heap_setup.h"
#include "syslog_buffer.h"
#include "syslog_saving.h"
#include "test.h"

namespace {

const size_t kMaxData = 64 * 1024;
uint8 sData[kMaxData];

// 6000 bytes of text across the end of an 8 KiB ring: the save writes the
// file with two writes.
const int32 kRingSize = 8192;
const int32 kSyslogSize = 6000;
const int32 kRingFirst = 5000;

struct Ring {
	syslog_ring_buffer_header header;
	uint8 data[kRingSize];
};
Ring sRing;


struct Outcome {
	bool ok;
	ssize_t bytes;
};

struct Operation;

// One operation on a mounted image; done is what an earlier run reported
// as written, from where a repetition goes on.
typedef Outcome (*operation_function)(TestImage& image,
	const Operation& operation, size_t done);

struct Operation {
	const char* name;		// of the images: NAME-MODE-NN.img
	const char* fixture;
	const char* path;		// the directory or file the operation works on
	size_t size;			// the bytes it writes
	operation_function function;
};


Outcome
create_file(TestImage& image, const Operation& operation, size_t done)
{
	Outcome outcome = { false, 0 };
	Node* node = image.Find(operation.path);
	if (node == NULL || node->Type() != S_IFDIR) {
		test_fail(__FILE__, __LINE__, "no directory %s", operation.path);
		if (node != NULL)
			node->Release();
		return outcome;
	}
	Node* file;
	status_code status = ((Directory*)node)->CreateFile("NEW.TXT", 0644,
		&file);
	node->Release();
	if (status == STATUS_OK) {
		file->Release();
		outcome.ok = true;
	}
	return outcome;
}


// Appends the data from done on at the file's end, in one write.
Outcome
grow_file(TestImage& image, const Operation& operation, size_t done)
{
	Outcome outcome = { false, 0 };
	Node* node = image.Find(operation.path);
	if (node == NULL) {
		test_fail(__FILE__, __LINE__, "no file %s", operation.path);
		return outcome;
	}
	size_t size = operation.size - done;
	ssize_t written = node->WriteAt(NULL, node->Size(), sData + done, size);
	node->Release();
	outcome.bytes = written > 0 ? written : 0;
	outcome.ok = written == (ssize_t)size;
	return outcome;
}


// A repetition takes the next unused name.
Outcome
save_syslog_to(TestImage& image, const Operation& operation, size_t done)
{
	static SyslogRingBuffer sBuffer(&sRing, kRingSize);
	Outcome outcome = { false, 0 };
	outcome.ok = save_syslog(image.Root(), sBuffer) == STATUS_OK;
	outcome.bytes = outcome.ok ? kSyslogSize : 0;
	return outcome;
}


// The bytes the operations write, also as NAME.data for the script.
void
make_data(const Operation& operation)
{
	for (size_t i = 0; i < kMaxData; i++)
		sData[i] = (uint8)(i * 7 + (i >> 9));
	for (int32 i = 0; i < kSyslogSize; i++) {
		char c = i % 64 == 63 ? '\n' : 'a' + i % 26;
		sRing.data[(kRingFirst + i) % kRingSize] = c;
		if (operation.function == save_syslog_to)
			sData[i] = c;
	}
	sRing.header.first = kRingFirst;
	sRing.header.in = kSyslogSize;
	sRing.header.size = kRingSize;

	char name[64];
	snprintf(name, sizeof(name), "%s.data", operation.name);
	int fd = host_open(name, HOST_O_WRONLY | HOST_O_CREAT | HOST_O_TRUNC,
		0644);
	if (fd < 0 || host_write_all(fd, sData, operation.size) < 0)
		test_fail(__FILE__, __LINE__, "cannot write %s", name);
	if (fd >= 0)
		host_close(fd);
}


void
record(int fd, const Operation& operation, const char* image,
	const char* mode, int32 write, const Outcome& outcome)
{
	char line[160];
	int length = snprintf(line, sizeof(line), "%s %s %s %d %s %lld\n",
		operation.name, image, mode, (int)write, outcome.ok ? "ok" : "failed",
		(long long)outcome.bytes);
	host_write_all(fd, line, length);
}


const char*
image_name(const Operation& operation, const char* mode, int32 write)
{
	static char sNames[2][64];
	static int32 sNext = 0;
	char* name = sNames[sNext++ % 2];
	if (write == 0)
		snprintf(name, sizeof(sNames[0]), "%s-%s.img", operation.name, mode);
	else {
		snprintf(name, sizeof(sNames[0]), "%s-%s-%02d.img", operation.name,
			mode, (int)write);
	}
	return name;
}


// The device's write n and, when dead, every later one fail. A failure
// alone is followed by the same operation on the same mount with a working
// device, which must then succeed; the image as the failed run left it is
// kept apart as NAME-once-NN.img.
void
run_failing(const Operation& operation, int list, int32 n, bool dead)
{
	test_set_context("%s, write %d fails%s", operation.name, (int)n,
		dead ? " and every one after it" : " alone");
	const char* copy = image_name(operation, dead ? "dead" : "retried", n);
	ASSERT_TRUE(copy_image(operation.fixture, copy));
	TestImage image(copy);
	image.Disk().FailWrite(n, dead);
	Outcome outcome = operation.function(image, operation, 0);
	int32 writes = image.Disk().Writes();
	EXPECT_EQ(image.Disk().FailedWrites(), dead ? writes - n + 1 : 1);
	// every write is needed: one that failed never passes for success
	EXPECT_FALSE(outcome.ok);
	if (dead) {
		record(list, operation, copy, "dead", n, outcome);
		return;
	}

	const char* once = image_name(operation, "once", n);
	ASSERT_TRUE(copy_image(copy, once));
	record(list, operation, once, "once", n, outcome);
	image.Disk().FailWrite(0, false);
	Outcome again = operation.function(image, operation, outcome.bytes);
	EXPECT_TRUE(again.ok);
	again.bytes += outcome.bytes;
	record(list, operation, copy, "retried", n, again);
}


// The run without failures counts the writes; then every one of them
// fails in turn, in both ways.
void
run_campaign(const Operation& operation)
{
	ensure_heap();
	make_data(operation);
	int list = host_open("failures.list",
		HOST_O_WRONLY | HOST_O_CREAT | HOST_O_APPEND, 0644);
	ASSERT_TRUE(list >= 0);

	const char* copy = image_name(operation, "clean", 0);
	int32 writes = 0;
	if (copy_image(operation.fixture, copy)) {
		TestImage image(copy);
		Outcome outcome = operation.function(image, operation, 0);
		EXPECT_TRUE(outcome.ok);
		EXPECT_EQ(outcome.bytes, (ssize_t)operation.size);
		writes = image.Disk().Writes();
		record(list, operation, copy, "clean", 0, outcome);
	}
	EXPECT_GT(writes, 0);

	for (int32 n = 1; n <= writes; n++) {
		run_failing(operation, list, n, true);
		run_failing(operation, list, n, false);
	}
	test_clear_context();
	host_close(list);
}

}	// namespace


// create.img: the root, DIR1/SUB2 and FULL, whose one cluster is full.
TEST(CreateFailure, InTheRoot)
{
	run_campaign({ "create-root", "create.img", ".", 0, create_file });
}


TEST(CreateFailure, InASubdirectory)
{
	run_campaign({ "create-sub", "create.img", "DIR1/SUB2", 0, create_file });
}


TEST(CreateFailure, InADirectoryThatGrows)
{
	run_campaign({ "create-grow", "create.img", "FULL", 0, create_file });
}


// grow.img has clusters of 512 bytes, GROW.BIN of 1024 bytes.
TEST(GrowFailure, OverSeveralClusters)
{
	run_campaign({ "grow-clusters", "grow.img", "GROW.BIN", 5 * 512 + 100,
		grow_file });
}


// grow4k.img has clusters of 4096 bytes, GROW.BIN of 1000 bytes.
TEST(GrowFailure, FromTheMiddleOfACluster)
{
	run_campaign({ "grow-middle", "grow4k.img", "GROW.BIN", 3 * 4096 + 10,
		grow_file });
}


// syslog.img: a root whose one cluster is full, SYSLOG00.TXT among its
// files, so that the save takes SYSLOG01.TXT and grows the root.
TEST(SyslogFailure, SavedAsTheDebugMenuDoes)
{
	run_campaign({ "syslog", "syslog.img", "/", kSyslogSize,
		save_syslog_to });
}
