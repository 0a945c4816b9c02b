// The map module's identification of whole devices: which maps it accepts,
// with what priority, which it refuses and what it logs; how often it reads
// the disk; and the hooks' handling of cookies and failures.

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <partitioning_systems/intel_partition_map.h>

#include "intel_disk.h"

namespace {

static const size_t kDiskSize = 8 * kMiB;
static uint8 sImage[kDiskSize];

// the extended partition of most cases: 1 MiB to 5 MiB
static const uint32 kExtendedSector = 2048;
static const uint32 kExtendedSectors = 8192;


void
start_image()
{
	memory_tree_reset_vfs();
	clear_partitions();
	memset(sImage, 0, sizeof(sImage));
	sign_table(sImage, 0);
}


void
write_extended(uint8 type = 0x05)
{
	write_entry(sImage, 0, 1, type, kExtendedSector, kExtendedSectors);
}


void
build_empty()
{
}


void
build_one_primary()
{
	write_entry(sImage, 0, 0, 0x83, 2048, 2048);
}


void
build_one_logical()
{
	write_extended();
	static const LogicalLayout kLogicals[] = { { 0, 63, 1000, 0x83 } };
	write_chain(sImage, kExtendedSector, kLogicals, 1);
}


void
build_unsigned()
{
	build_one_primary();
	sImage[510] = 0;
	sImage[511] = 0;
}


void
build_wrong_signature()
{
	build_one_primary();
	sImage[510] = 0x34;
	sImage[511] = 0x12;
}


// a protective entry and a GPT header in the next block
void
build_gpt()
{
	write_entry(sImage, 0, 0, 0xee, 1, kDiskSize / kSector - 1);
	memcpy(sImage + kSector, "EFI PART", 8);
}


// the protective entry alone: a GPT disk whose primary header is lost
void
build_protective_only()
{
	write_entry(sImage, 0, 0, 0xee, 1, kDiskSize / kSector - 1);
}


void
build_two_data_entries()
{
	build_one_logical();
	write_entry(sImage, kExtendedSector * kSector, 2, 0x07, 2000, 100);
}


void
build_two_links()
{
	build_one_logical();
	write_entry(sImage, kExtendedSector * kSector, 1, 0x05, 2000, 100);
	write_entry(sImage, kExtendedSector * kSector, 2, 0x0f, 3000, 100);
}


// the data entry of the first record starts beyond the device's end
void
build_logical_outside()
{
	write_extended();
	static const LogicalLayout kLogicals[] = { { 0, 0x10000, 16, 0x83 } };
	write_chain(sImage, kExtendedSector, kLogicals, 1);
}


void
build_looping_chain()
{
	build_one_logical();
	write_entry(sImage, kExtendedSector * kSector, 1, 0x05, 0, 1064);
}


// A record that links back to the one before it: each is read once per
// round, so the two alternate until the limit.
void
build_two_record_loop()
{
	write_extended();
	static const LogicalLayout kLogicals[] = {
		{ 0, 63, 100, 0x83 },
		{ 1000, 63, 100, 0x83 },
	};
	write_chain(sImage, kExtendedSector, kLogicals, 2);
	write_entry(sImage, (kExtendedSector + 1000) * kSector, 1, 0x05, 0, 163);
}


// The extended partition starts inside a data partition; the logical
// partition trims it, and its record still lies inside.
void
build_table_inside_data()
{
	write_entry(sImage, 0, 0, 0x83, 1024, 8192);
	build_one_logical();
}


// As above, with two more primaries starting at one block, so that the
// trimming empties the smaller one and leaves it amid the sorted list.
void
build_table_inside_data_beside_emptied()
{
	write_entry(sImage, 0, 0, 0x83, 1024, 1100);
	write_entry(sImage, 0, 1, 0x05, 2048, 1024);
	static const LogicalLayout kLogicals[] = { { 0, 63, 100, 0x83 } };
	write_chain(sImage, 2048, kLogicals, 1);
	write_entry(sImage, 0, 2, 0x07, 4000, 10);
	write_entry(sImage, 0, 3, 0x0c, 4000, 500);
}


void
build_primary_over_table()
{
	write_entry(sImage, 0, 0, 0x83, 0, 2048);
}


// Takes every block the heap has left, chained through their first bytes;
// release_heap() gives them back.
void*
exhaust_heap()
{
	void* chain = NULL;
	for (size_t size = 8192; size >= sizeof(void*); size /= 2) {
		while (void* block = malloc(size)) {
			*(void**)block = chain;
			chain = block;
		}
	}
	return chain;
}


void
release_heap(void* chain)
{
	while (chain != NULL) {
		void* next = *(void**)chain;
		free(chain);
		chain = next;
	}
}


struct IdentifyCase {
	const char* name;
	void (*build)();
	size_t diskSize;
	off_t failStart;
	off_t failEnd;
	float priority;
	const char* logged[2];
};

const IdentifyCase kIdentifyCases[] = {
	{ "empty map", build_empty, kDiskSize, -1, -1, 0.5f, {} },
	{ "one primary", build_one_primary, kDiskSize, -1, -1, 0.81f, {} },
	{ "only a logical partition holds data", build_one_logical, kDiskSize,
		-1, -1, 0.81f, {} },
	{ "no signature", build_unsigned, kDiskSize, -1, -1, -1,
		{ "intel: _ParsePrimary(): invalid PartitionTable signature: 0\n",
			"bad partition map\n" } },
	{ "wrong signature", build_wrong_signature, kDiskSize, -1, -1, -1,
		{ "intel: _ParsePrimary(): invalid PartitionTable signature: 1234\n",
			"bad partition map\n" } },
	{ "GPT header after the master boot record", build_gpt, kDiskSize, -1,
		-1, -1, { "intel: Found GPT signature, ignoring.\n",
			"bad partition map\n" } },
	{ "protective entry without a GPT header", build_protective_only,
		kDiskSize, -1, -1, -1, { "intel: _ParsePrimary(): partition 0: "
			"protective GPT entry, ignoring the map\n",
			"bad partition map\n" } },
	{ "device smaller than a table", build_one_primary, 256, -1, -1, -1,
		{ "intel: _ReadPartitionTable(): bad offset: 0\n",
			"bad partition map\n" } },
	{ "unreadable master boot record", build_one_primary, kDiskSize, 0, 512,
		-1, { "intel: _ReadPartitionTable(): reading the partition table "
			"failed: 80000001\n", "bad partition map\n" } },
	{ "unreadable block after the master boot record", build_one_primary,
		kDiskSize, 512, 520, -1, { "intel: _ReadPartitionTable(): checking "
			"for GPT signature failed: 80000001\n", "bad partition map\n" } },
	{ "two data entries in one record", build_two_data_entries, kDiskSize,
		-1, -1, -1, { "intel: _ParseExtended(): only one non-extended "
			"partition allowed\n", "bad partition map\n" } },
	{ "two links in one record", build_two_links, kDiskSize, -1, -1, -1,
		{ "intel: _ParseExtended(): only one extended partition allowed\n",
			"bad partition map\n" } },
	{ "logical partition beyond the device", build_logical_outside,
		kDiskSize, -1, -1, -1, { "intel: _ParseExtended(): Invalid partition "
			"location: pts: 1048576, offset: 34603008, size: 8192\n",
			"bad partition map\n" } },
	{ "chain that loops on one record", build_looping_chain, kDiskSize, -1,
		-1, -1, { "intel: _ParseExtended(): Maximal number of logical "
			"partitions for extended partition reached. Cycle?\n"
			"intel: _ParseExtended(): ignoring this partition table\n",
			"bad partition map\n" } },
	{ "chain that loops over two records", build_two_record_loop, kDiskSize,
		-1, -1, -1, { "Cycle?\n", "bad partition map\n" } },
	{ "extended boot record inside a data partition",
		build_table_inside_data, kDiskSize, -1, -1, -1,
		{ "bad partition map\n" } },
	{ "extended boot record inside a data partition beside an emptied one",
		build_table_inside_data_beside_emptied, kDiskSize, -1, -1, -1,
		{ "bad partition map\n" } },
	{ "primary over the master boot record", build_primary_over_table,
		kDiskSize, -1, -1, -1, { "bad partition map\n" } },
};

}	// namespace


TEST(IntelMap, IdentifiesWholeDevices)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kIdentifyCases); i++) {
		const IdentifyCase& testCase = kIdentifyCases[i];
		test_set_context("%s", testCase.name);
		start_image();
		testCase.build();
		WatchedDisk disk(sImage, testCase.diskSize);
		disk.FailReadsIn(testCase.failStart, testCase.failEnd);
		Device device(&disk);
		ASSERT_TRUE(device.IsValid());

		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		void* cookie = NULL;
		float priority = gIntelPartitionMapModule.identify_partition(
			device.FD(), device.Partition(), &cookie);
		EXPECT_EQ(permille(priority), permille(testCase.priority));
		EXPECT_EQ(cookie != NULL, testCase.priority >= 0);
		for (const char* text : testCase.logged) {
			if (text != NULL && !log.Contains(text))
				test_fail(__FILE__, __LINE__, "not logged: \"%s\"", text);
		}
		EXPECT_EQ(disk.OutsideReads(), 0);
		gIntelPartitionMapModule.free_identify_partition_cookie(
			device.Partition(), cookie);
	}
	test_clear_context();
}


TEST(IntelMap, ReadsEachTableOnceAndNothingWhileScanning)
{
	start_image();
	build_one_primary();
	write_entry(sImage, 0, 2, 0x0f, 8192, 8192);
	static const LogicalLayout kLogicals[] = {
		{ 0, 63, 100, 0x83 }, { 200, 63, 100, 0x07 }, { 400, 1, 100, 0x0c },
	};
	write_chain(sImage, 8192, kLogicals, 3);
	WatchedDisk disk(sImage, kDiskSize);
	Device device(&disk);
	ASSERT_TRUE(device.IsValid());

	// one table and the 8 bytes after it, for the master boot record and
	// each of the three extended boot records
	status_code status = STATUS_ERROR;
	EXPECT_EQ(permille(device.IdentifyAndScan(&status)), 810);
	EXPECT_EQ(status, STATUS_OK);
	EXPECT_EQ(disk.Reads(), 2 * 4);
	EXPECT_EQ(device.Partition()->child_count, 2);
}


// Each extended partition's chain is cut after 128 records, and the map
// with the repeated records is refused.
TEST(IntelMap, LoopingChainsEndAfter128RecordsEach)
{
	for (int extended = 1; extended <= 2; extended++) {
		test_set_context("%d looping extended partitions", extended);
		start_image();
		build_looping_chain();
		if (extended == 2) {
			write_entry(sImage, 0, 2, 0x85, 2 * kExtendedSector + kExtendedSectors,
				100);
			write_entry(sImage,
				(2 * kExtendedSector + kExtendedSectors) * kSector, 1, 0x05, 0,
				1);
			sign_table(sImage, (2 * kExtendedSector + kExtendedSectors)
				* kSector);
		}
		WatchedDisk disk(sImage, kDiskSize);
		Device device(&disk);
		ASSERT_TRUE(device.IsValid());

		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		EXPECT_EQ(permille(device.IdentifyAndScan()), -1000);
		EXPECT_EQ(disk.Reads(), 2 * (1 + 128 * extended));
		EXPECT_EQ(log.Count("Cycle?"), extended);
	}
	test_clear_context();
}


// A chain longer than the limit keeps its first 128 logical partitions when
// nothing else is wrong with it; one of exactly 128 ends without a word.
TEST(IntelMap, LongChainsKeepTheirFirst128LogicalPartitions)
{
	static const int kLengths[] = { 128, 129 };
	for (int length : kLengths) {
		test_set_context("chain of %d records", length);
		start_image();
		write_entry(sImage, 0, 0, 0x05, 2048, 2 * length);
		LogicalLayout logicals[129];
		for (int i = 0; i < length; i++)
			logicals[i] = { (uint32)(2 * i), 1, 1, 0x83 };
		write_chain(sImage, 2048, logicals, length);
		WatchedDisk disk(sImage, kDiskSize);
		Device device(&disk);
		ASSERT_TRUE(device.IsValid());

		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		void* cookie = NULL;
		EXPECT_EQ(permille(gIntelPartitionMapModule.identify_partition(
			device.FD(), device.Partition(), &cookie)), 810);
		ASSERT_TRUE(cookie != NULL);
		Intel::PartitionMap* map = (Intel::PartitionMap*)cookie;
		EXPECT_EQ(map->PrimaryPartitionAt(0)->CountLogicalPartitions(), 128);
		EXPECT_EQ(log.Count("Cycle?"), length > 128 ? 1 : 0);
		gIntelPartitionMapModule.free_identify_partition_cookie(
			device.Partition(), cookie);
	}
	test_clear_context();
}


TEST(IntelMap, ScanClaimsTheDeviceAndKeepsTheMap)
{
	start_image();
	build_one_primary();
	write_entry(sImage, 0, 3, 0x0c, 8192, 4096, 0x80);
	WatchedDisk disk(sImage, kDiskSize);
	Device device(&disk);
	ASSERT_TRUE(device.IsValid());
	boot::Partition* partition = device.Partition();

	partition_module_info& module = gIntelPartitionMapModule;
	void* cookie = NULL;
	ASSERT_EQ(permille(module.identify_partition(device.FD(), partition,
		&cookie)), 810);
	EXPECT_EQ(module.scan_partition(device.FD(), partition, cookie),
		STATUS_OK);
	EXPECT_EQ(partition->flags & kPartitionIsPartitioningSystem,
		kPartitionIsPartitioningSystem);
	EXPECT_EQ(partition->status, 0u);
	EXPECT_EQ(partition->content_size, (int64)kDiskSize);
	EXPECT_EQ(partition->content_cookie, cookie);
	EXPECT_EQ(partition->child_count, 2);

	// the content cookie's reference keeps the map past the identify
	// cookie's release, and the children's cookies point into it
	module.free_identify_partition_cookie(partition, cookie);
	Intel::PartitionMap* map = (Intel::PartitionMap*)partition->content_cookie;
	EXPECT_EQ(map->PrimaryPartitionAt(3)->Offset(), 8192 * (int64)kSector);
	EXPECT_TRUE(map->PrimaryPartitionAt(3)->Active());
	module.free_partition_content_cookie(partition);
	EXPECT_EQ(partition->content_cookie, (void*)NULL);
}


// A scan whose children cannot be created fails with -1 and leaves no
// cookie behind; so does the extended module without a parent.
TEST(IntelMap, FailedScansLeaveNoCookies)
{
	start_image();
	build_one_primary();
	write_extended();
	WatchedDisk disk(sImage, kDiskSize);
	Device device(&disk);
	ASSERT_TRUE(device.IsValid());

	void* cookie = NULL;
	ASSERT_EQ(permille(gIntelPartitionMapModule.identify_partition(
		device.FD(), device.Partition(), &cookie)), 810);

	// a record the scanner does not know: no child can be made for it
	partition_data stray = {};
	stray.id = -5;
	stray.size = kDiskSize;
	stray.block_size = kSector;
	LogMark log;
	ASSERT_TRUE(log.HasRoom());
	EXPECT_EQ(gIntelPartitionMapModule.scan_partition(device.FD(), &stray,
		cookie), STATUS_ERROR);
	EXPECT_TRUE(log.Contains("something went wrong with partition 0\n"));
	EXPECT_EQ(stray.content_cookie, (void*)NULL);
	gIntelPartitionMapModule.free_identify_partition_cookie(&stray, cookie);

	stray.cookie = device.Partition();
	EXPECT_EQ(gIntelExtendedPartitionModule.scan_partition(device.FD(),
		&stray, NULL), STATUS_ERROR);
	EXPECT_TRUE(log.Contains("could not get parent partition\n"));
	EXPECT_EQ(stray.content_cookie, (void*)NULL);
}


// The extended module only takes children that the map module made for an
// extended entry, below a device the map module claimed.
TEST(IntelMap, ExtendedModuleWantsAnExtendedChildOfAMap)
{
	start_image();
	WatchedDisk disk(sImage, kDiskSize);
	Device device(&disk);
	ASSERT_TRUE(device.IsValid());
	partition_data* child = device.Partition()->AddChild();
	ASSERT_TRUE(child != NULL);

	struct Case {
		const char* name;
		bool cookie;
		const char* type;
		const char* parentContentType;
		float priority;
		const char* logged;
	};
	static const Case kCases[] = {
		{ "no cookie", false, "Intel Extended Partition",
			"Intel Partition Map", -1, NULL },
		{ "no type", true, NULL, "Intel Partition Map", -1,
			"not an extended partition type\n" },
		{ "other type", true, "Linux native", "Intel Partition Map", -1,
			"not an extended partition type\n" },
		{ "parent unclaimed", true, "Intel Extended Partition", NULL, -1,
			"parent is not intel partition map\n" },
		{ "parent of another map", true, "Intel Extended Partition",
			"GUID Partition Map", -1, "parent is not intel partition map\n" },
		{ "extended child of a map", true, "Intel Extended Partition",
			"Intel Partition Map", 0.95f, NULL },
	};
	int primary;
	for (const Case& testCase : kCases) {
		test_set_context("%s", testCase.name);
		child->cookie = testCase.cookie ? &primary : NULL;
		free(child->type);
		child->type = testCase.type != NULL ? strdup(testCase.type) : NULL;
		device.Partition()->content_type = testCase.parentContentType;

		LogMark log;
		ASSERT_TRUE(log.HasRoom());
		void* cookie = NULL;
		EXPECT_EQ(permille(gIntelExtendedPartitionModule.identify_partition(
			device.FD(), child, &cookie)), permille(testCase.priority));
		EXPECT_EQ(cookie, (void*)NULL);
		if (testCase.logged != NULL)
			EXPECT_TRUE(log.Contains(testCase.logged));
		else
			EXPECT_FALSE(log.Contains("NT INTEL"));
	}
	test_clear_context();

	// and the map module leaves an extended child alone without reading it
	LogMark log;
	int32 reads = disk.Reads();
	void* cookie = NULL;
	EXPECT_EQ(permille(gIntelPartitionMapModule.identify_partition(
		device.FD(), child, &cookie)), -1000);
	EXPECT_EQ(disk.Reads(), reads);
	EXPECT_TRUE(log.Contains(") extended partition\n"));
	child->cookie = NULL;
}


TEST(IntelMap, NoMemoryForTheMap)
{
	start_image();
	build_one_primary();
	WatchedDisk disk(sImage, kDiskSize);
	Device device(&disk);
	ASSERT_TRUE(device.IsValid());

	LogMark log;
	ASSERT_TRUE(log.HasRoom());
	void* heap = exhaust_heap();
	void* cookie = NULL;
	float priority = gIntelPartitionMapModule.identify_partition(device.FD(),
		device.Partition(), &cookie);
	release_heap(heap);
	EXPECT_EQ(permille(priority), -1000);
	EXPECT_EQ(cookie, (void*)NULL);
	EXPECT_EQ(disk.Reads(), 0);
	EXPECT_TRUE(log.Contains(") no mem for map\n"));
}


TEST(IntelMap, ModuleOperationsAndCookieHooks)
{
	partition_module_info* modules[]
		= { &gIntelPartitionMapModule, &gIntelExtendedPartitionModule };
	for (partition_module_info* module : modules) {
		test_set_context("%s", module->short_name);
		EXPECT_EQ(module->module.std_ops(kModuleInit), STATUS_OK);
		EXPECT_EQ(module->module.std_ops(kModuleUninit), STATUS_OK);
		EXPECT_EQ(module->module.std_ops(3), STATUS_ERROR);

		int value;
		partition_data partition = {};
		partition.cookie = &value;
		module->free_partition_cookie(&partition);
		EXPECT_EQ(partition.cookie, (void*)NULL);
		// a null identify cookie is no map
		module->free_identify_partition_cookie(&partition, NULL);
	}
	test_clear_context();

	// the primary behind an extended child's content belongs to the map
	int primary;
	partition_data partition = {};
	partition.content_cookie = &primary;
	gIntelExtendedPartitionModule.free_partition_content_cookie(&partition);
	EXPECT_EQ(partition.content_cookie, (void*)NULL);

	// bad arguments are refused before anything is read
	void* cookie = NULL;
	EXPECT_TRUE(gIntelPartitionMapModule.identify_partition(-1, &partition,
		&cookie) < 0);
	EXPECT_TRUE(gIntelPartitionMapModule.identify_partition(0, NULL, &cookie)
		< 0);
	EXPECT_TRUE(gIntelPartitionMapModule.identify_partition(0, &partition,
		NULL) < 0);
	EXPECT_EQ(gIntelPartitionMapModule.scan_partition(0, &partition, NULL),
		STATUS_ERROR);
}
