// The partition scanner with fake partitioning and file-system modules: the
// fakes read their records from the disk image through the descriptors the
// scanner gives them, so positions, nesting and the module choice are all
// seen from the modules' side.

#include <fcntl.h>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <generic/debug_log.h>
#include <util/KMessage.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// Divided by 1000 this gives -1.0, the same answer the identify hooks return when they find no
// record, so both cases show up in the log as priority -1000.
const int32 kNo = -1000;		// a priority that does not recognise

// A fake partition map at the start of a partition. Priorities are in
// thousandths, one per fake partitioning module; child offsets are relative
// to the partition.
struct FakeMap {
	// Seven letters and the terminating null fill the field exactly; put_map() writes and
	// read_map() compares all 8 bytes.
	char magic[8];
	int32 priorities[2];
	// With two children and a value of 1, child 0 is made and the scan then fails. A value equal
	// to the number of children fails the scan after the last one has been made.
	int32 failAfter;		// children made before the scan fails; -1: never
	int32 childCount;
	// When set, this replaces childCount as the number of children to make, and the other entries
	// are ignored.
	int32 copies;			// > 0: the first child is made this many times
	struct {
		int64 offset;
		int64 size;
	} children[4];
};

// A fake volume at kVolumeOffset of a partition, for the fake file systems
// (the last one has no identify hook and is only tried by Mount()).
struct FakeVolume {
	// Holds "FAKEVOL" with its terminating null, so a map record is not taken for a volume.
	char magic[8];
	int32 priorities[2];
	bool mountable[3];
};

// A FakeMap is shorter than 256 bytes, so one partition can hold both a map at its start and a
// volume behind it. The tests that let a map and a file system compete for a device need this.
const off_t kVolumeOffset = 256;
const size_t kDiskSize = 64 * 1024;

uint8 sDisk[kDiskSize];

// Records which module identified which partition, so that the scan hook can tell whether it was
// handed the cookie made for it.
struct FakeCookie {
	int32 module;
	int32 partitionID;
};

// Made and freed cookies must balance after a pass. That includes the cookie of a module that
// recognised the partition but lost to a better one: priorities 250 and 750 make two cookies for
// one device.
int32 sCookiesMade;
int32 sCookiesFreed;
int32 sModuleErrors;		// a hook got a wrong descriptor or cookie
// Counts calls of the partitioning modules' identify hooks; the file-system hooks do not add to
// it.
int32 sIdentifyCalls;

// The partitions the fakes were asked about, in the order first met, so
// that tests know the addresses and ids of partitions already deleted.
const int32 kMaxSeen = 16;
struct Seen {
	void* partition;
	int32 id;
} sSeen[kMaxSeen];
int32 sSeenCount;


// Both partitioning modules are asked about a partition, so the same address comes in twice and
// must give one entry. The cast matters because a partition_data pointer may differ from the
// address of the whole partition, which is what the log prints. Once the table is full, further
// partitions are not recorded.
void
remember(partition_data* data)
{
	// as a node, as the log shows partitions
	void* partition = static_cast<boot::Partition*>(data);
	for (int32 i = 0; i < sSeenCount; i++) {
		if (sSeen[i].partition == partition)
			return;
	}
	if (sSeenCount < kMaxSeen) {
		sSeen[sSeenCount].partition = partition;
		sSeen[sSeenCount].id = data->id;
		sSeenCount++;
	}
}


// A zeroed disk carries neither magic, so any range without a record put there by the test is
// recognised by no fake.
void
reset_disk()
{
	memset(sDisk, 0, sizeof(sDisk));
}


// Returns the record inside the disk image itself. Tests go on to add children or set failAfter
// and copies through the pointer, and the next scan reads the changed values.
FakeMap*
put_map(off_t at, int32 priorityA, int32 priorityB)
{
	// The record is used in place, so the offset must suit its alignment and leave room for it;
	// the tests pass multiples of 1024.
	FakeMap* map = (FakeMap*)(sDisk + at);
	memcpy(map->magic, "FAKEMAP", 8);
	map->priorities[0] = priorityA;
	map->priorities[1] = priorityB;
	map->failAfter = -1;
	map->childCount = 0;
	map->copies = 0;
	return map;
}


// The offset counts from the start of the partition that holds the map. For a map at 4096, a child
// at 1024 ends up at 5120 on the device. The record has room for four children.
void
add_child(FakeMap* map, int64 offset, int64 size)
{
	map->children[map->childCount].offset = offset;
	map->children[map->childCount].size = size;
	map->childCount++;
}


// Takes the partition's start on the disk, whereas read_volume() works relative to the partition.
// For a partition at 5120 the record lands at byte 5376, which is byte 256 as the partition sees
// it.
FakeVolume*
put_volume(off_t partitionStart, int32 priorityA, int32 priorityB,
	bool mountable = true)
{
	FakeVolume* volume = (FakeVolume*)(sDisk + partitionStart + kVolumeOffset);
	memcpy(volume->magic, "FAKEVOL", 8);
	volume->priorities[0] = priorityA;
	volume->priorities[1] = priorityB;
	// One flag covers all three modules here; a test that wants them to differ changes single
	// entries through the returned pointer.
	volume->mountable[0] = volume->mountable[1] = volume->mountable[2]
		= mountable;
	return volume;
}


// Valid only for a partition_data that is the base of a boot::Partition, as those the scanner
// passes to the hooks are.
boot::Partition*
partition_of(partition_data* data)
{
	return static_cast<boot::Partition*>(data);
}


// The hooks must get a descriptor on the partition itself.
bool
read_map(int fd, partition_data* partition, FakeMap* map)
{
	// Both sides are compared as Node pointers, because the partition_data base may sit at another
	// address within the same object. A mismatch is only counted here, and the tests check the
	// counter at the end.
	if (get_node_from(fd) != static_cast<Node*>(partition_of(partition)))
		sModuleErrors++;
	// Position 0 of the descriptor is the start of the partition, not of the disk. A short read
	// counts as no map.
	return read_pos(fd, 0, map, sizeof(*map)) == (ssize_t)sizeof(*map)
		&& memcmp(map->magic, "FAKEMAP", 8) == 0;
}


// The template argument picks the module's entry in the priorities, so one record can rate the two
// modules differently.
template<int32 kModule>
float
fake_identify_partition(int fd, partition_data* partition, void** _cookie)
{
	sIdentifyCalls++;
	remember(partition);
	FakeMap map;
	// Leaving here makes no cookie, so there is nothing to free for a module that does not
	// recognise the partition. Priority 0 passes this check and counts as recognised.
	if (!read_map(fd, partition, &map) || map.priorities[kModule] < 0)
		return -1.0f;
	FakeCookie* cookie = new(std::nothrow) FakeCookie;
	cookie->module = kModule;
	cookie->partitionID = partition->id;
	*_cookie = cookie;
	sCookiesMade++;
	// A stored 500 becomes 0.5, which the scanner logs as 500 again.
	return map.priorities[kModule] / 1000.0f;
}


template<int32 kModule>
status_code
fake_scan_partition(int fd, partition_data* partition, void* _cookie)
{
	FakeCookie* cookie = (FakeCookie*)_cookie;
	// A wrong cookie is counted but does not stop the scan, since the children are made from the
	// record on the disk and not from the cookie.
	if (cookie == NULL || cookie->module != kModule
		|| cookie->partitionID != partition->id) {
		sModuleErrors++;
	}
	FakeMap map;
	// Reading the record again, instead of carrying it in the cookie, also checks the descriptor
	// that the scan hook was given.
	if (!read_map(fd, partition, &map))
		return STATUS_BAD_DATA;

	// With copies at 40 the loop makes 40 children, numbered 0 to 39, all from the first entry.
	int32 count = map.copies > 0 ? map.copies : map.childCount;
	for (int32 i = 0; i < count; i++) {
		// Tested before the child is made, so failAfter is exactly the number of children left
		// behind. The value -1 matches no index.
		if (i == map.failAfter)
			return STATUS_IO_ERROR;
		int32 entry = map.copies > 0 ? 0 : i;
		// Children take device offsets, so the parent's own offset is added to the relative one.
		// At the second level, 4096 + 1024 gives 5120.
		partition_data* child = create_child_partition(partition->id, i,
			partition->offset + map.children[entry].offset,
			map.children[entry].size, -1);
		if (child == NULL)
			return STATUS_ERROR;
		// Handed down from parent to child, which is how the 512 of the device reaches partitions
		// at every depth.
		child->block_size = partition->block_size;
		char name[16];
		snprintf(name, sizeof(name), "part %d", (int)i);
		// The buffer lives for one turn of the loop, so the child needs a copy of its own.
		child->name = strdup(name);
		child->type = strdup("fake type");
	}
	// The loop ends before it can meet a failAfter equal to the count, so that case is caught
	// here. One child with failAfter 1 is made, and the scan still fails.
	return map.failAfter == count ? STATUS_IO_ERROR : STATUS_OK;
}


// Serves both modules, as they share one cookie type. A null cookie is not counted, because none
// was made for it, and deleting null does nothing.
void
fake_free_identify_partition_cookie(partition_data* partition, void* cookie)
{
	if (cookie != NULL)
		sCookiesFreed++;
	delete (FakeCookie*)cookie;
}


status_code
fake_std_ops(int32 op, ...)
{
	return STATUS_ERROR;
}


// After a successful scan the long name appears as the partition's content_type, and the path-like
// name is what ModuleName() returns. The tests check for both.
partition_module_info sFakeMapA = {
	{ "fake/map/a", 0, fake_std_ops }, "a", "Fake Map A", 0,
	fake_identify_partition<0>, fake_scan_partition<0>,
	fake_free_identify_partition_cookie, NULL, NULL
};

partition_module_info sFakeMapB = {
	{ "fake/map/b", 0, fake_std_ops }, "b", "Fake Map B", 0,
	fake_identify_partition<1>, fake_scan_partition<1>,
	fake_free_identify_partition_cookie, NULL, NULL
};

// The order is part of the tests: of two modules with equal priority, the one listed first wins.
partition_module_info* const sFakePartitionModules[] = {
	&sFakeMapA, &sFakeMapB
};


// Reads through the partition, so the position is relative to it and the read ends at its end. A
// partition too short to hold the whole record has no volume.
bool
read_volume(boot::Partition* partition, FakeVolume* volume)
{
	return partition->ReadAt(NULL, kVolumeOffset, volume, sizeof(*volume))
			== (ssize_t)sizeof(*volume)
		&& memcmp(volume->magic, "FAKEVOL", 8) == 0;
}


// Without a cookie, the rating is all this hook hands back. A rating of 0 is passed on as it is,
// and the scanner does not let such a file system claim the partition.
template<int32 kModule>
float
fake_identify_file_system(boot::Partition* partition)
{
	FakeVolume volume;
	if (!read_volume(partition, &volume))
		return -1.0f;
	return volume.priorities[kModule] / 1000.0f;
}


// Looks at the record and its mountable flag but not at the priorities, so Mount() can succeed
// with a module that would have rated the volume -1.
template<int32 kModule>
status_code
fake_get_file_system(boot::Partition* partition, Directory** _root)
{
	FakeVolume volume;
	if (!read_volume(partition, &volume) || !volume.mountable[kModule])
		return STATUS_BAD_DATA;
	char name[32];
	// The name tells the partition and the module apart: module 1 on the partition with id 7 gives
	// "volume 7.1".
	snprintf(name, sizeof(name), "volume %d.%d", (int)partition->id,
		(int)kModule);
	*_root = memory_tree_directory(NULL, name);
	return *_root != NULL ? STATUS_OK : STATUS_NO_MEMORY;
}


file_system_module_info sFakeFileSystemA = {
	"fake/fs/a", "Fake FS A", fake_identify_file_system<0>,
	fake_get_file_system<0>
};

file_system_module_info sFakeFileSystemB = {
	"fake/fs/b", "Fake FS B", fake_identify_file_system<1>,
	fake_get_file_system<1>
};

// stands in for the tar module, which the scanner knows by name
file_system_module_info sFakeTar = {
	"file_systems/tarfs/v1", "Fake Tar", NULL, fake_get_file_system<2>
};

file_system_module_info* const sFakeFileSystemModules[] = {
	&sFakeFileSystemA, &sFakeFileSystemB, &sFakeTar
};


// The setting lives in the global boot volume and outlasts a test, so reset() puts it back to
// false.
void
set_booted_from_image(bool fromImage)
{
	gBootVolume.SetData("booted from image", kBoolType, &fromImage, 1);
}


// Each partition leaves the list before it is deleted, so the list does not hold a dead node. Kept
// partitions hold their device open, so open and close counts can be compared only after this
// call.
void
clear_partitions()
{
	while (Node* node = gPartitions.RemoveHead())
		delete static_cast<boot::Partition*>(node);
}


// A fresh scanner state with the fake modules and a zeroed disk.
void
reset()
{
	clear_partitions();
	memory_tree_reset_vfs();
	// The tables are global state that other tests set too, so the fakes are installed anew each
	// time. The counts must match the arrays above.
	partitions_set_module_tables(sFakePartitionModules, 2,
		sFakeFileSystemModules, 3);
	set_booted_from_image(false);
	reset_disk();
	// The tests compare these counters as absolute values, so nothing may be carried over from an
	// earlier pass.
	sCookiesMade = sCookiesFreed = sModuleErrors = sIdentifyCalls = 0;
	sSeenCount = 0;
}


// A device over the disk that counts how often it is opened and closed.
class CountingDisk : public MemoryDisk {
public:
	CountingDisk(size_t size = kDiskSize)
		: MemoryDisk(sDisk, size, "disk"), fOpens(0), fCloses(0) {}

	// Counted before the call is passed on, so a failed open would count as well.
	virtual status_code Open(void** cookie, int mode)
		{ fOpens++; return Node::Open(cookie, mode); }
	virtual status_code Close(void* cookie)
		{ fCloses++; return Node::Close(cookie); }

	int32 fOpens;
	int32 fCloses;
};


// A device that fails whatever is asked of it.
class BrokenDisk : public Node {
public:
	// STATUS_OK gives a device that opens and then fails on each read and write; an error status
	// makes it fail at the opening itself.
	BrokenDisk(status_code openStatus) : fOpenStatus(openStatus) {}

	virtual status_code Open(void** cookie, int mode)
	{
		if (fOpenStatus != STATUS_OK)
			return fOpenStatus;
		return Node::Open(cookie, mode);
	}
	virtual ssize_t ReadAt(void*, off_t, void*, size_t)
		{ return STATUS_IO_ERROR; }
	virtual ssize_t WriteAt(void*, off_t, const void*, size_t)
		{ return STATUS_IO_ERROR; }
	virtual off_t Size() const { return 4096; }

private:
	status_code fOpenStatus;
};


// The debug log written since construction.
class LogSince {
public:
	LogSince() : fStart(debug_log_position()) {}

	// Points into the log buffer itself, so lines written after construction appear in it without
	// a new call.
	const char* Text() const
		{ return platform_debug_get_log_buffer(NULL) + fStart; }

	// Searches for the formatted text anywhere after the start and reports a failure itself, so
	// callers can ignore the result. The format is argument 2 in the attribute because the hidden
	// this pointer is argument 1.
	bool Has(const char* format, ...) const
		__attribute__((format(printf, 2, 3)))
	{
		// Longer text is cut to 255 characters, and that beginning is what gets searched for.
		char line[256];
		va_list args;
		va_start(args, format);
		vsnprintf(line, sizeof(line), format, args);
		va_end(args);
		if (strstr(Text(), line) != NULL)
			return true;
		// a full log takes no more lines
		bool full = debug_log_position() + 512 > DEBUG_LOG_MAX_USED;
		// The hint about a full log separates a line that was lost from one that the scanner did
		// not write.
		test_fail(__FILE__, __LINE__, "the log lacks \"%s\"%s", line,
			full ? " (the debug log is full)" : "");
		return false;
	}

private:
	size_t fStart;
};


// A whole-device partition made as add_partitions_for makes it, but kept
// by the test so that its own scan result can be seen.
boot::Partition*
make_device_partition(Node* device)
{
	// The descriptor can be closed right after the constructor, because the partition keeps the
	// device open on its own.
	int fd = open_node(device, O_RDONLY);
	boot::Partition* partition = new(std::nothrow) boot::Partition(fd);
	close(fd);
	// Set before any scan, because the fake maps copy the block size to their children.
	partition->block_size = 512;
	partition->size = partition->Size();
	// The partition must be in the global list before it is scanned: create_child_partition()
	// finds the parent by its id and fails for an id it cannot look up.
	gPartitions.Insert(partition);
	return partition;
}


// Gives NULL when the list is shorter than the index. Partitions stand in the order in which their
// scans finished, so children come before the map that holds them.
boot::Partition*
partition_at(int32 index)
{
	Node* node = gPartitions.Head();
	for (int32 i = 0; node != NULL && i < index; i++)
		node = gPartitions.GetNext(node);
	return static_cast<boot::Partition*>(node);
}


// A mounted volume appears as a node in the root directory, so counting the nodes there counts the
// mounts.
int32
count_volumes()
{
	int32 count = 0;
	void* cookie;
	gRoot->Open(&cookie, O_RDONLY);
	Node* node;
	while (gRoot->GetNextNode(cookie, &node) == STATUS_OK)
		count++;
	gRoot->Close(cookie);
	return count;
}



// A map every step bytes, each with copies of one child that starts a step
// further and reaches the end of the disk: every child holds a map again.
void
put_nest(int32 copies, off_t step = 1024)
{
	// With the default step on the 64 KiB disk this writes 63 maps, at 0 to 63488. The map at 1024
	// describes a child at 2048 of 63488 bytes, which ends at 65536. The loop condition keeps the
	// last child from being empty.
	for (off_t at = 0; at + step < (off_t)kDiskSize; at += step) {
		FakeMap* map = put_map(at, 500, kNo);
		add_child(map, step, kDiskSize - at - step);
		map->copies = copies;
	}
}

}	// namespace


// Which module claims a device, seen from Scan() and from the device pass.
TEST(Partitions, ModuleChoice)
{
	// The values index kContentTypes below, so the two must keep the same order.
	enum { kNone, kMapA, kMapB, kFileSystemA, kFileSystemB, kTar };
	static const struct {
		const char* what;
		int32 map[2];			// priorities; both kNo: no map record
		int32 fileSystem[2];	// both kNo: no volume record
		bool mountable;
		bool mountFileSystems;
		status_code scanStatus;
		int claimedBy;
		// Whether add_partitions_for() leaves the device in the global list. A device claimed by a
		// map does not stay, and the maps here have no children that could take its place.
		bool deviceKept;
	} kCases[] = {
		{ "a tie goes to the partitioning module", { 500, kNo }, { 500, kNo },
			true, true, STATUS_OK, kMapA, false },
		{ "priority 0 still claims", { 0, kNo }, { kNo, kNo }, true, false,
			STATUS_OK, kMapA, false },
		{ "a file system rated 0 never claims", { kNo, kNo }, { 0, 0 }, true,
			false, STATUS_NO_SUCH_ENTRY, kNone, true },
		{ "unidentified, it goes to a module without identification", { kNo,
			kNo }, { 0, 0 }, true, true, STATUS_OK, kTar, true },
		{ "the better file system wins over a map", { 500, kNo }, { 750, kNo },
			true, true, STATUS_OK, kFileSystemA, true },
		{ "an unmounted file system stays", { 500, kNo }, { 750, kNo }, true,
			false, STATUS_NO_SUCH_ENTRY, kNone, true },
		{ "an unrecognised device stays", { kNo, kNo }, { kNo, kNo }, true,
			false, STATUS_NO_SUCH_ENTRY, kNone, true },
		{ "an unrecognised device is dropped when mounting", { kNo, kNo },
			{ kNo, kNo }, true, true, STATUS_NO_SUCH_ENTRY, kNone, false },
		{ "equal maps: the first module wins", { 750, 750 }, { kNo, kNo },
			true, false, STATUS_OK, kMapA, false },
		{ "a better later map wins", { 250, 750 }, { kNo, kNo }, true, false,
			STATUS_OK, kMapB, false },
		{ "equal file systems: the first module wins", { kNo, kNo },
			{ 500, 500 }, true, true, STATUS_OK, kFileSystemA, true },
		{ "a better later file system wins", { kNo, kNo }, { 250, 500 }, true,
			true, STATUS_OK, kFileSystemB, true },
		{ "a rejected mount", { kNo, kNo }, { 500, kNo }, false, true,
			STATUS_INVALID_ARGUMENT, kNone, false },
	};
	static const char* const kContentTypes[] = { NULL, "Fake Map A",
		"Fake Map B", "Fake FS A", "Fake FS B", "Fake Tar" };

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const auto& row = kCases[i];
		test_set_context("%s", row.what);
		for (int pass = 0; pass < 2; pass++) {
			// The first pass may leave a mounted volume behind, so the second one starts from a
			// clean state too.
			reset();
			// With both priorities at kNo no record is written at all. With only one of them at
			// kNo the record exists, and that module turns it down.
			if (row.map[0] != kNo || row.map[1] != kNo)
				put_map(0, row.map[0], row.map[1]);
			if (row.fileSystem[0] != kNo || row.fileSystem[1] != kNo) {
				put_volume(0, row.fileSystem[0], row.fileSystem[1],
					row.mountable);
			}
			CountingDisk* disk = new CountingDisk;

			if (pass == 0) {
				boot::Partition* device = make_device_partition(disk);
				EXPECT_EQ(device->Scan(row.mountFileSystems), row.scanStatus);
				const char* contentType = kContentTypes[row.claimedBy];
				if (contentType == NULL)
					EXPECT_TRUE(device->content_type == NULL);
				else
					EXPECT_STREQ(device->content_type, contentType);
				bool isMap = row.claimedBy == kMapA || row.claimedBy == kMapB;
				EXPECT_EQ(device->IsPartitioningSystem(), isMap);
				EXPECT_EQ((device->flags & kPartitionIsPartitioningSystem) != 0,
					isMap);
				EXPECT_EQ(device->IsFileSystem(), !isMap && contentType != NULL);
				// A file system that claims the device is also mounted by the scan, so exactly one
				// volume appears. An identified but unmounted one counts as kNone and gives 0.
				EXPECT_EQ(count_volumes(), !isMap && contentType != NULL ? 1 : 0);
			} else {
				EXPECT_EQ(add_partitions_for(disk, row.mountFileSystems),
					STATUS_OK);
				EXPECT_EQ(gPartitions.Count(), row.deviceKept ? 1 : 0);
			}
			EXPECT_EQ(sCookiesFreed, sCookiesMade);
			EXPECT_EQ(sModuleErrors, 0);
			// Must come before the comparison of opens and closes, as a kept partition still holds
			// the disk open.
			clear_partitions();
			EXPECT_EQ(disk->fCloses, disk->fOpens);
			disk->Release();
		}
	}
	test_clear_context();
}


// A map of three children: one holds a nested map with two grandchildren
// (the first a volume), one a volume, one nothing.
TEST(Partitions, NestedTreeWithAndWithoutMounting)
{
	for (int mount = 0; mount < 2; mount++) {
		test_set_context("mountFileSystems %d", mount);
		reset();
		FakeMap* map = put_map(0, 500, kNo);
		// The three children adjoin: 4096 to 20480, then to 28672, then to 32768. The nested map
		// below sits at the start of the first.
		add_child(map, 4096, 16384);
		add_child(map, 20480, 8192);
		add_child(map, 28672, 4096);
		FakeMap* nested = put_map(4096, kNo, 750);
		add_child(nested, 1024, 2048);
		add_child(nested, 3072, 1024);
		// Start of the first grandchild on the disk: the nested map's partition at 4096 plus its
		// relative offset of 1024.
		put_volume(4096 + 1024, 500, kNo);
		put_volume(20480, kNo, 500);
		CountingDisk* disk = new CountingDisk;

		ASSERT_EQ(add_partitions_for(disk, mount != 0), STATUS_OK);
		// The whole tree is scanned over one opening of the disk, however many partitions come out
		// of it.
		EXPECT_EQ(disk->fOpens, 1);

		struct Expected {
			int64 offset;
			int64 size;
			const char* contentType;
			int32 parent;		// index into this table, -1: none
		};
		// The grandchildren come first because their scans end before that of the nested map,
		// which is entry 2 and their parent. The device is not kept, so its direct children have
		// no parent.
		static const Expected kUnmounted[] = {
			{ 5120, 2048, NULL, 2 },
			{ 7168, 1024, NULL, 2 },
			{ 4096, 16384, "Fake Map B", -1 },
			{ 20480, 8192, NULL, -1 },
			{ 28672, 4096, NULL, -1 },
		};
		// When mounting, only the volumes survive. The nested map is gone as well, so the
		// grandchild at 5120 no longer has a parent.
		static const Expected kMounted[] = {
			{ 5120, 2048, "Fake FS A", -1 },
			{ 20480, 8192, "Fake FS B", -1 },
		};
		const Expected* expected = mount ? kMounted : kUnmounted;
		int32 count = mount ? TEST_CASE_COUNT(kMounted)
			: TEST_CASE_COUNT(kUnmounted);

		ASSERT_EQ(gPartitions.Count(), count);
		for (int32 i = 0; i < count; i++) {
			test_set_context("mountFileSystems %d, partition %d", mount,
				(int)i);
			boot::Partition* partition = partition_at(i);
			EXPECT_EQ(partition->offset, expected[i].offset);
			EXPECT_EQ(partition->size, expected[i].size);
			EXPECT_EQ(partition->block_size, 512U);
			// Children move to the global list once their map has been scanned, so even the nested
			// map has an empty child list.
			EXPECT_TRUE(partition->Children().IsEmpty());
			EXPECT_EQ((void*)partition->Device(), (void*)disk);
			if (expected[i].contentType == NULL)
				EXPECT_TRUE(partition->content_type == NULL);
			else
				EXPECT_STREQ(partition->content_type, expected[i].contentType);
			boot::Partition* parent = expected[i].parent < 0 ? NULL
				: partition_at(expected[i].parent);
			EXPECT_EQ((void*)partition->Parent(), (void*)parent);
		}
		test_set_context("mountFileSystems %d", mount);
		if (!mount) {
			boot::Partition* nestedTable = partition_at(2);
			EXPECT_TRUE(nestedTable->IsPartitioningSystem());
			EXPECT_EQ(nestedTable->flags & kPartitionIsPartitioningSystem,
				kPartitionIsPartitioningSystem);
			// The count still says 2 although the children have moved to the global list.
			EXPECT_EQ(nestedTable->child_count, 2);
			EXPECT_STREQ(nestedTable->ModuleName(), "fake/map/b");
			EXPECT_STREQ(partition_at(0)->name, "part 0");
		}
		EXPECT_EQ(count_volumes(), mount ? 2 : 0);
		EXPECT_EQ(sCookiesFreed, sCookiesMade);
		EXPECT_EQ(sModuleErrors, 0);

		clear_partitions();
		EXPECT_EQ(disk->fCloses, 1);
		disk->Release();
	}
	test_clear_context();
}


// Every line of a small pass, in order: a map with one empty child, mounted.
TEST(Partitions, LogOfADevicePass)
{
	reset();
	FakeMap* map = put_map(0, 500, kNo);
	add_child(map, 1024, 2048);
	CountingDisk* disk = new CountingDisk;
	// the device's partitions share one device handle
	int nextFD = open_device_handle(disk, O_RDONLY);
	// Closing it frees the number again, and the device pass is expected to get the same one,
	// which its second log line shows. The log mark is set after this, so the trial open leaves no
	// line in the text compared.
	close(nextFD);

	LogSince log;
	ASSERT_EQ(add_partitions_for(disk, true), STATUS_OK);

	// the partitions are gone; the fakes remember them
	const char* text = log.Text();
	// The entries are read right below, so the test must stop here if the fakes met fewer
	// partitions. The device is asked about first, then its child.
	ASSERT_EQ(sSeenCount, 2);
	void* device = sSeen[0].partition;
	void* child = sSeen[1].partition;

	// the device is a map for module A, the child nothing
	char probes[2][512];
	// Builds the identification lines for both partitions. The file systems are probed even on the
	// device, where map A has already answered 500, because one of them could rate it higher.
	for (int i = 0; i < 2; i++) {
		void* partition = i == 0 ? device : child;
		char best[128] = "";
		if (i == 0) {
			// This line follows the partitioning modules' probes and exists only where one of them
			// recognised the partition, so it stays empty for the child.
			snprintf(best, sizeof(best),
				"%p NT best partitioning_system: fake/map/a (500)\n", device);
		}
		snprintf(probes[i], sizeof(probes[i]),
			"%p NT check for partitioning_system: fake/map/a\n"
			"  priority: %d\n"
			"%p NT check for partitioning_system: fake/map/b\n"
			"  priority: -1000\n"
			"%s"
			"%p NT check for file_system: fake/fs/a\n"
			"  priority: -1000\n"
			"%p NT check for file_system: fake/fs/b\n"
			"  priority: -1000\n",
			partition, i == 0 ? 500 : -1000, partition, best, partition,
			partition);
	}
	char expected[4096];
	snprintf(expected, sizeof(expected),
		"add_partitions_for(%p, mountFS = yes)\n"
		"add_partitions_for(fd = %d, mountFS = yes)\n"
		"%p Partition::Partition\n"
		"%p NT add_partitions_for: added to gPartitions\n"
		"%p Partition::Scan()\n"
		"%s"
		"%p NT using partitioning_system: fake/map/a\n"
		"%p Partition::Partition\n"
		"%p Partition::SetParent %p\n"
		"%p Partition::AddChild %p\n",
		disk, nextFD, device, device, device, probes[0], device,
		child, child, device, device, child);
	size_t length = strlen(expected);
	char start[4096];
	// Takes just as many characters as are expected, so the rest of the log does not disturb this
	// comparison; the second half is compared from there on.
	strlcpy(start, text, min_c(length + 1, sizeof(start)));
	ASSERT_STREQ(start, expected);
	text += length;

	// Ids keep counting over the whole test run, so only their distance can be checked.
	EXPECT_EQ(sSeen[1].id, sSeen[0].id + 1);
	char creation[128];
	snprintf(creation, sizeof(creation),
		"NT new child partition %d (%p), 0th from parent %d (%p)!\n",
		(int)sSeen[1].id, child, (int)sSeen[0].id, device);

	// Nothing identifies the child, so mounting falls back to the tar module, which refuses it.
	// Child and device are then discarded, and the final dump has no entries because the list is
	// empty.
	snprintf(expected, sizeof(expected),
		"%s"
		"%p NT Partition::Scan() scanning 1 children\n"
		"%p Partition::Scan(): scan child %p (start = 1024, size = 2048, "
			"parent = %p)!\n"
		"%p Partition::Scan()\n"
		"%s"
		"%p Partition::_Mount check for file_system: file_systems/tarfs/v1\n"
		"%p NT Partition::_Mount no file_system\n"
		"%p NT Partition::Scan(): nothing to see here, move on\n"
		"partitions: partition %d \"part 0\" (offset 1024, size 2048) not "
			"mounted by any file system: %s\n"
		"%p NT child %p is a filesystem: N, mountFS Y\n"
		"%p NT Partition::Scan(): child %p discarded\n"
		"%p Partition::~Partition\n"
		"%p NT add_partitions_for: discard it (fs N, part Y, mountFS Y)\n"
		"%p Partition::~Partition\n"
		"NT Partition::Lookup, dumping list %p\n",
		creation, device, device, child, device, child, probes[1], child,
		child, child, (int)sSeen[1].id, strerror(STATUS_NO_SUCH_ENTRY),
		device, child, device, child, child, device, device, &gPartitions);
	// Compares up to the end of the log, so an additional line fails the test just as a missing
	// one does.
	EXPECT_STREQ(text, expected);
	disk->Release();
}


TEST(Partitions, FailedScanKeepsItsChildren)
{
	for (int mount = 0; mount < 2; mount++) {
		test_set_context("mountFileSystems %d", mount);
		reset();
		FakeMap* map = put_map(0, 500, kNo);
		add_child(map, 1024, 2048);
		add_child(map, 4096, 2048);
		// The child at 1024 is made, then the scan fails before the one at 4096.
		map->failAfter = 1;
		CountingDisk* disk = new CountingDisk;

		boot::Partition* device = make_device_partition(disk);
		LogSince log;
		EXPECT_EQ(device->Scan(mount != 0), STATUS_IO_ERROR);
		log.Has("Partitioning module `Fake Map A' recognized the partition, "
			"but failed to scan it\n");
		EXPECT_FALSE(device->IsPartitioningSystem());
		EXPECT_EQ(device->flags, 0U);
		// After a failed scan the child stays with the device instead of moving to the global
		// list.
		EXPECT_EQ(device->Children().Count(), 1);
		EXPECT_EQ(sCookiesFreed, sCookiesMade);
		// The device made by hand has to go before the same disk is passed to
		// add_partitions_for(), or the counts below would include it. The records on the disk stay
		// for the second scan.
		clear_partitions();

		// the device pass keeps such a device only while not mounting
		EXPECT_EQ(add_partitions_for(disk, mount != 0), STATUS_OK);
		EXPECT_EQ(gPartitions.Count(), mount ? 0 : 1);
		if (!mount) {
			EXPECT_EQ(partition_at(0)->Children().Count(), 1);
			clear_partitions();
		}
		EXPECT_EQ(disk->fCloses, disk->fOpens);
		disk->Release();
	}
	test_clear_context();
}


TEST(Partitions, ReadAndWriteStayWithinThePartition)
{
	reset();
	// The second term makes each 256-byte block differ from the next, since i * 7 alone repeats
	// every 256 bytes: byte 0 is 0 and byte 256 is 1. A read from a wrong offset therefore shows.
	for (size_t i = 0; i < kDiskSize; i++)
		sDisk[i] = (uint8)(i * 7 + i / 256);
	memory_tree_reset_vfs();
	MemoryFile* file = memory_tree_file(NULL, "disk", sDisk, 8192);
	ASSERT_TRUE(file != NULL);
	int fd = open_node(file, O_RDWR);
	boot::Partition partition(fd);
	close(fd);
	// The partition covers bytes 1024 to 3071 of an 8192-byte file, so there is data on both sides
	// that an access outside the range would touch.
	partition.offset = 1024;
	partition.size = 2048;

	static const struct {
		off_t position;
		size_t size;
		// Expected for reads and writes alike. At position 2040 only 2048 - 2040 = 8 of the 16
		// bytes lie inside, so 8 come back. At or past the end the result is 0, and a negative
		// position is an error.
		ssize_t result;
	} kCases[] = {
		{ 0, 16, 16 },
		{ 100, 200, 200 },
		{ 2040, 16, 8 },
		{ 2047, 1, 1 },
		{ 2048, 16, 0 },
		{ 5000, 1, 0 },
		{ 0, 0, 0 },
		{ -1, 1, STATUS_INVALID_ARGUMENT },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const auto& row = kCases[i];
		test_set_context("position %ld, size %zu", (long)row.position,
			row.size);
		uint8 buffer[256];
		memset(buffer, 0xee, sizeof(buffer));
		EXPECT_EQ(partition.ReadAt(NULL, row.position, buffer, row.size),
			row.result);
		if (row.result > 0) {
			EXPECT_MEMEQ(buffer, sDisk + 1024 + row.position, row.result);
			// The first byte behind the result must still hold the filling, so a cut read may not
			// write more than it reports.
			EXPECT_EQ(buffer[row.result], 0xee);
		}

		uint8 pattern[256];
		memset(pattern, 0x5a, sizeof(pattern));
		EXPECT_EQ(partition.WriteAt(NULL, row.position, pattern, row.size),
			row.result);
		const uint8* data = (const uint8*)file->Data();
		if (row.result > 0) {
			EXPECT_MEMEQ(data + 1024 + row.position, pattern, row.result);
			// The first byte behind the written range. For position 2040 this is 1024 + 2040 + 8 =
			// 3072, the first byte outside the partition.
			off_t after = 1024 + row.position + row.result;
			EXPECT_EQ(data[after], sDisk[after]);
		}
		// Undoes the write, so that each row starts from the same content.
		memcpy((void*)data, sDisk, 8192);
	}
	test_clear_context();

	// size and type are the device's
	EXPECT_EQ(partition.Size(), 8192);
	EXPECT_EQ(partition.Type(), S_IFREG);
	file->Release();
}


TEST(Partitions, DeviceFailuresComeBackAsStatus)
{
	reset();
	BrokenDisk* broken = new BrokenDisk(STATUS_OK);
	int fd = open_node(broken, O_RDONLY);
	boot::Partition partition(fd);
	close(fd);
	// The range must not be empty, because an access at a partition's end gives 0 instead of the
	// device's error.
	partition.size = 4096;
	char buffer[16];
	EXPECT_EQ(partition.ReadAt(NULL, 0, buffer, sizeof(buffer)),
		STATUS_IO_ERROR);
	EXPECT_EQ(partition.WriteAt(NULL, 0, buffer, sizeof(buffer)),
		STATUS_IO_ERROR);

	// a read-only device refuses writes through its partitions
	CountingDisk* disk = new CountingDisk;
	fd = open_node(disk, O_RDONLY);
	boot::Partition readOnly(fd);
	close(fd);
	readOnly.size = 4096;
	// The partition took over the read-only mode of the descriptor it was made from, so the write
	// is refused although the range is valid.
	EXPECT_EQ(readOnly.WriteAt(NULL, 0, buffer, sizeof(buffer)),
		STATUS_NOT_ALLOWED);
	EXPECT_EQ(readOnly.Type(), 0);

	BrokenDisk* unopenable = new BrokenDisk(STATUS_PERMISSION_DENIED);
	LogSince log;
	// The status from the device's Open() must come back unchanged, and no partition may be left
	// in the list.
	EXPECT_EQ(add_partitions_for(unopenable, false), STATUS_PERMISSION_DENIED);
	log.Has("NT add_partitions_for %p failed to open device\n", unopenable);
	EXPECT_TRUE(gPartitions.IsEmpty());

	unopenable->Release();
	broken->Release();
	disk->Release();
}


TEST(Partitions, ModuleHelpers)
{
	reset();
	FakeMap* map = put_map(0, 500, kNo);
	add_child(map, 1024, 2048);
	map->failAfter = 1;		// the child stays in the device's children
	CountingDisk* disk = new CountingDisk;
	boot::Partition* device = make_device_partition(disk);
	// The scan is meant to fail here. After a successful one the child would have moved to the
	// global list, and the lookups below could not test the search through children.
	device->Scan(false);
	boot::Partition* child
		= static_cast<boot::Partition*>(device->Children().Head());
	ASSERT_TRUE(child != NULL);

	EXPECT_EQ((void*)boot::Partition::Lookup(device->id), (void*)device);
	// The child is not in the global list itself; it is found by searching the device's children.
	EXPECT_EQ((void*)boot::Partition::Lookup(child->id), (void*)child);
	EXPECT_EQ((void*)get_parent_partition(child->id),
		(void*)static_cast<partition_data*>(device));
	EXPECT_TRUE(get_parent_partition(device->id) == NULL);

	// The child was given the newest id, so an id this far above it belongs to no partition.
	int32 unknown = child->id + 100;
	{
		LogSince log;
		EXPECT_TRUE(get_parent_partition(unknown) == NULL);
		log.Has("NT Partition::Lookup didn't find %d in %p (global is %p).\n",
			(int)unknown, &gPartitions, &gPartitions);
		// The dump shows the path of the search: the global list, the device, the device's child
		// list with the child in it, then back to the global list.
		log.Has("NT Partition::Lookup, dumping list %p\n"
			"NT %d with 1 children\n"
			"NT Partition::Lookup, dumping list %p\n"
			"NT %d with 0 children\n"
			"NT    back to %p\n", &gPartitions, (int)device->id,
			&device->Children(), (int)child->id, &gPartitions);
		log.Has("NT could not find parent partition %d.\n", (int)unknown);
	}
	{
		LogSince log;
		int32 children = device->child_count;
		EXPECT_TRUE(create_child_partition(unknown, 0, 0, 512, -1) == NULL);
		log.Has("NT creating partition failed: could not find partition "
			"%d.\n", (int)unknown);
		// A failed creation must leave the device's count, its child list and the global list as
		// they were.
		EXPECT_EQ(device->child_count, children);
		EXPECT_EQ(device->Children().Count(), 1);
		EXPECT_EQ(gPartitions.Count(), 1);
	}
	{
		LogSince log;
		EXPECT_TRUE(get_child_partition(device->id, 0) == NULL);
		log.Has("get_child_partition(id = %d, index = 0)\n", (int)device->id);
	}

	char copy[4];
	EXPECT_EQ(user_memcpy(copy, "abc", 4), STATUS_OK);
	EXPECT_STREQ(copy, "abc");

	clear_partitions();
	disk->Release();
}


TEST(Partitions, BootedFromImage)
{
	reset();
	put_map(0, 500, kNo);
	put_volume(0, 500, 500);
	set_booted_from_image(true);
	CountingDisk* disk = new CountingDisk;

	boot::Partition* device = make_device_partition(disk);
	{
		LogSince log;
		// The second argument marks this as the boot device. When booted from an image it is not
		// scanned, so no identify hook may run although the disk holds a map and a volume.
		EXPECT_EQ(device->Scan(false, true), STATUS_NO_SUCH_ENTRY);
		log.Has("%p NT Partition::Scan() not booted from boot device, "
			"skipping\n", device);
		EXPECT_EQ(sIdentifyCalls, 0);
	}

	// Mount() on the boot device tries the tar module alone
	{
		LogSince log;
		Directory* root = NULL;
		EXPECT_EQ(device->Mount(&root, true), STATUS_OK);
		log.Has("%p NT Partition::Mount boot device Y, from image Y\n",
			device);
		log.Has("%p Partition::_Mount check for file_system: "
			"file_systems/tarfs/v1\n", device);
		EXPECT_TRUE(strstr(log.Text(), "fake/fs/") == NULL);
		EXPECT_STREQ(device->content_type, "Fake Tar");
		ASSERT_TRUE(root != NULL);
		root->Release();
	}

	// another device is scanned as usual
	EXPECT_EQ(device->Scan(false, false), STATUS_OK);
	EXPECT_TRUE(device->IsPartitioningSystem());
	clear_partitions();
	disk->Release();
}


TEST(Partitions, MountTakesTheFirstModuleThatAccepts)
{
	reset();
	FakeVolume* volume = put_volume(0, kNo, kNo);
	// Module A refuses the volume although its record is found, which forces Mount() to go on to
	// module B.
	volume->mountable[0] = false;
	CountingDisk* disk = new CountingDisk;
	boot::Partition* device = make_device_partition(disk);

	// identify hooks are not asked: B mounts though it rates the volume -1
	{
		LogSince log;
		Directory* root = NULL;
		EXPECT_EQ(device->Mount(&root), STATUS_OK);
		log.Has("%p NT Partition::Mount boot device N, from image N\n",
			device);
		log.Has("%p Partition::_Mount check for file_system: fake/fs/a\n"
			"%p NT Partition::_Mount no file_system\n"
			"%p Partition::_Mount check for file_system: fake/fs/b\n"
			"%p NT Partition::_Mount got file_system\n", device, device,
			device, device);
		EXPECT_STREQ(device->content_type, "Fake FS B");
		EXPECT_STREQ(device->ModuleName(), "fake/fs/b");
		EXPECT_TRUE(device->IsFileSystem());
		ASSERT_TRUE(root != NULL);

		// the root directory knows the volume's partition
		boot::Partition* found = NULL;
		EXPECT_EQ(gRoot->GetPartitionFor(root, &found), STATUS_OK);
		EXPECT_EQ((void*)found, (void*)device);
		root->Release();
	}

	// The pointer still refers to the disk image, so the next Mount() sees that all three modules
	// now refuse.
	volume->mountable[1] = volume->mountable[2] = false;
	{
		LogSince log;
		// No root directory is asked for here, and the failure is still returned and logged. The
		// device has no name, so the message goes from its id straight to the offset.
		EXPECT_EQ(device->Mount(NULL), STATUS_NO_SUCH_ENTRY);
		log.Has("%p NT Partition::Mount no file system found\n", device);
		log.Has("partitions: partition %d (offset 0, size %d) not mounted by "
			"any file system: %s\n", (int)device->id, (int)kDiskSize,
			strerror(STATUS_NO_SUCH_ENTRY));
	}
	clear_partitions();
	disk->Release();
}


TEST(Partitions, DevicePassLogsItsDecision)
{
	static const struct {
		bool map;
		bool volume;
		bool mountFileSystems;
		// A format string that takes the partition's address, which is known only after the pass,
		// from the fakes' records.
		const char* decision;
	} kCases[] = {
		{ false, false, false, "%p NT add_partitions_for: keep it\n" },
		{ false, true, true, "%p NT add_partitions_for: keep it\n" },
		{ false, false, true, "%p NT add_partitions_for: discard it (fs N, "
			"part N, mountFS Y)\n" },
		{ true, false, false, "%p NT add_partitions_for: discard it (fs N, "
			"part Y, mountFS N)\n" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const auto& row = kCases[i];
		test_set_context("case %zu", i);
		reset();
		if (row.map)
			put_map(0, 500, kNo);
		if (row.volume)
			put_volume(0, 500, kNo);
		CountingDisk* disk = new CountingDisk;

		LogSince log;
		EXPECT_EQ(add_partitions_for(disk, row.mountFileSystems), STATUS_OK);
		// A discarded device is already deleted at this point, so its address has to come from the
		// table the fakes filled.
		ASSERT_GE(sSeenCount, 1);
		void* device = sSeen[0].partition;
		log.Has(row.decision, device);
		if (row.volume)
			log.Has("%p NT best file_system: fake/fs/a (500)\n", device);
		clear_partitions();
		disk->Release();
	}
	test_clear_context();
}


// A volume the best file-system module fails to mount is named in the log
// with the module's status.
TEST(Partitions, AVolumeThatCannotBeMountedIsLogged)
{
	reset();
	FakeMap* map = put_map(0, 500, kNo);
	add_child(map, 4096, 8192);
	// The volume rates 500 and is chosen, but the mount hook answers STATUS_BAD_DATA. That status
	// must reach the log together with the module's name.
	put_volume(4096, 500, kNo, false);
	CountingDisk* disk = new CountingDisk;

	LogSince log;
	EXPECT_EQ(add_partitions_for(disk, true), STATUS_OK);
	ASSERT_EQ(sSeenCount, 2);
	log.Has("partitions: partition %d \"part 0\" (offset 4096, size 8192) "
		"not mounted by Fake FS A: %s\n", (int)sSeen[1].id,
		strerror(STATUS_BAD_DATA));
	EXPECT_TRUE(gPartitions.IsEmpty());
	disk->Release();
}


// A child that covers its parent's range again holds the same map again:
// it is dropped, its siblings are kept.
TEST(Partitions, AChildRepeatingItsParentIsDropped)
{
	reset();
	FakeMap* map = put_map(0, 500, kNo);
	// Same start and same length as the device, so reading it would find this very map again.
	add_child(map, 0, kDiskSize);
	add_child(map, 4096, 4096);
	CountingDisk* disk = new CountingDisk;

	LogSince log;
	EXPECT_EQ(add_partitions_for(disk, false), STATUS_OK);
	ASSERT_EQ(gPartitions.Count(), 1);
	EXPECT_EQ(partition_at(0)->offset, 4096);
	ASSERT_GE(sSeenCount, 1);
	// The repeating child was the first one made, so its id directly follows that of the device.
	log.Has("partitions: partition %d repeats the range of its parent %d, "
		"dropped\n", (int)sSeen[0].id + 1, (int)sSeen[0].id);
	EXPECT_EQ(sCookiesFreed, sCookiesMade);
	clear_partitions();
	disk->Release();
}


// Maps nested in every child: they are read eight levels deep, the last
// level is not searched for a map again.
TEST(Partitions, MapsNestEightLevelsDeep)
{
	reset();
	put_nest(1);
	CountingDisk* disk = new CountingDisk;

	LogSince log;
	EXPECT_EQ(add_partitions_for(disk, false), STATUS_OK);
	ASSERT_EQ(gPartitions.Count(), 8);
	for (int32 i = 0; i < 8; i++) {
		test_set_context("partition %d", (int)i);
		// the deepest child finishes its scan first
		boot::Partition* partition = partition_at(i);
		// The map of the device at 0 is the first level, and the last one read is at 7168. The
		// child at 8192 is entry 0 and is not searched, though a map lies there too; entry 7 is
		// the child at 1024.
		EXPECT_EQ(partition->offset, (8 - i) * 1024);
		EXPECT_EQ(partition->IsPartitioningSystem(), i > 0);
	}
	test_clear_context();
	log.Has("partitions: partition %d: partitions not searched for maps: 1 "
		"(maps nest at most 8 deep, at most 32 per device)\n",
		(int)sSeen[0].id);
	EXPECT_EQ(sCookiesFreed, sCookiesMade);
	clear_partitions();
	disk->Release();
}


// Many copies of a child that holds a map, in every child again: a device
// keeps at most 32 maps and 1024 partitions, and the next disk is scanned
// as usual. Its log is too large for the debug log, so this test comes
// last.
TEST(Partitions, NestedCopiesAreBoundedPerDevice)
{
	reset();
	put_nest(40);
	CountingDisk* disk = new CountingDisk;
	EXPECT_EQ(add_partitions_for(disk, false), STATUS_OK);
	// 32 maps of 40 children each, of which 1024 are kept
	EXPECT_EQ(gPartitions.Count(), 1024);
	int32 maps = 0;
	for (Node* node = gPartitions.Head(); node != NULL;
			node = gPartitions.GetNext(node)) {
		if (static_cast<boot::Partition*>(node)->IsPartitioningSystem())
			maps++;
	}
	// One of the 32 maps is that of the device itself, and the device does not stay in the list.
	EXPECT_EQ(maps, 31);
	EXPECT_EQ(sCookiesFreed, sCookiesMade);

	// a second disk: one map with two children
	static uint8 sOtherDisk[16384];
	// Filled by hand because put_map() writes only to the shared disk image.
	FakeMap* map = (FakeMap*)sOtherDisk;
	memcpy(map->magic, "FAKEMAP", 8);
	map->priorities[0] = 500;
	map->priorities[1] = kNo;
	map->failAfter = -1;
	map->childCount = 2;
	map->copies = 0;
	map->children[0].offset = 1024;
	map->children[0].size = 1024;
	map->children[1].offset = 4096;
	map->children[1].size = 4096;
	MemoryDisk* other = new MemoryDisk(sOtherDisk, sizeof(sOtherDisk),
		"other");
	EXPECT_EQ(add_partitions_for(other, false), STATUS_OK);
	// The 1024 partitions of the first disk are still in the list. Both children of the second are
	// added, which shows that the limits start anew for each device.
	ASSERT_EQ(gPartitions.Count(), 1026);
	Node* last = gPartitions.Tail();
	EXPECT_EQ(static_cast<boot::Partition*>(last)->offset, 4096);
	EXPECT_EQ((void*)static_cast<boot::Partition*>(last)->Device(),
		(void*)other);
	clear_partitions();
	other->Release();
	disk->Release();
}
