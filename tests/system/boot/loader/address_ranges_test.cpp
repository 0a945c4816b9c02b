// The kernel arguments' address-range lists.

#include <string.h>

#include <boot/kernel_args.h>
#include <generic/debug_log.h>
#include <boot/platform.h>

#include "test.h"

namespace {

// Checks the address-range functions against tables of cases, each giving an input list, the
// arguments of one call and the exact result. The first tests pass local arrays and a capacity
// straight to the functions. The last two work on gKernelArgs, which is shared by the whole
// process, so they zero it before filling it. Lists are compared entry by entry in order, so a
// case fixes where a range ends up as well as its bounds. Loops over cases set a test context
// before the call and clear it at the end, so a failure can be traced to its case.
const uint32 kMaxEntries = 4;
// 2^30 bytes, so 4 * kGB is 0x100000000, the boundary at which ranges are cut or dropped below.
const uint64 kGB = 0x40000000ULL;
// the last page below 2^64
const uint64 kTopPage = 0xfffffffffffff000ULL;

// Only the first count entries mean anything; the aggregate initialisers leave the others zero.
struct RangeList {
	uint32 count;
	addr_range entries[kMaxEntries];
};

enum Operation { INSERT, REMOVE };

// One call and its outcome. In every case that expects an error, after equals before: a refused
// call must leave the list as it was.
struct ListCase {
	const char* name;
	RangeList before;
	// May be below kMaxEntries to make a list full, but is at least before.count.
	uint32 capacity;
	Operation operation;
	// Passed on as written, without rounding, while after holds whole pages: 0x1800 with size
	// 0x1000 ends at 0x2800 and so becomes 0x1000 to 0x3000.
	uint64 start;
	uint64 size;
	status_code status;
	RangeList after;
};

// The order of the entries is part of each expectation. Inserting 0x3000 next to entries at
// 0x1000, 0x2000, 0x8000 and 0x4000 leaves the merged range first and 0x8000 moved up to second
// place. At the top of the address space the rounded end must still fit in 64 bits: kTopPage -
// 0x1000 with size 0x1001 ends one byte into the last page, rounds up to 2^64 and is refused,
// while size 0x1000 ends at kTopPage and is accepted.
const ListCase kListCases[] = {
	{ "insert into an empty list", { 0, {} }, 4, INSERT, 0x5000, 0x2000,
		STATUS_OK, { 1, { { 0x5000, 0x2000 } } } },
	{ "an unaligned start covers every page the range touches", { 0, {} }, 4,
		INSERT, 0x1800, 0x1000, STATUS_OK, { 1, { { 0x1000, 0x2000 } } } },
	{ "two bytes across a page boundary cover both pages", { 0, {} }, 4,
		INSERT, 0x1fff, 2, STATUS_OK, { 1, { { 0x1000, 0x2000 } } } },
	{ "an unaligned range merges with what its last page touches",
		{ 1, { { 0x3000, 0x1000 } } }, 4, INSERT, 0x1800, 0x1000, STATUS_OK,
		{ 1, { { 0x1000, 0x3000 } } } },
	{ "an unaligned range already covered changes nothing",
		{ 1, { { 0x1000, 0x2000 } } }, 1, INSERT, 0x1800, 0x1000, STATUS_OK,
		{ 1, { { 0x1000, 0x2000 } } } },
	{ "a one-byte size becomes a page", { 0, {} }, 4, INSERT, 0x1000, 1,
		STATUS_OK, { 1, { { 0x1000, 0x1000 } } } },
	{ "a range may end at the last page", { 0, {} }, 4, INSERT,
		kTopPage - 0x1000, 0x1000, STATUS_OK,
		{ 1, { { kTopPage - 0x1000, 0x1000 } } } },
	{ "an end wrapping past 2^64 is refused", { 1, { { 0x1000, 0x1000 } } },
		4, INSERT, kTopPage, 0x2000, STATUS_INVALID_ARGUMENT,
		{ 1, { { 0x1000, 0x1000 } } } },
	{ "a whole-space size is refused", { 0, {} }, 4, INSERT, 0x1000,
		0xffffffffffffffffULL, STATUS_INVALID_ARGUMENT, { 0, {} } },
	{ "an end rounded up to 2^64 is refused",
		{ 1, { { kTopPage - 0x2000, 0x1000 } } }, 4, INSERT,
		kTopPage - 0x1000, 0x1001, STATUS_INVALID_ARGUMENT,
		{ 1, { { kTopPage - 0x2000, 0x1000 } } } },
	{ "a range ending at 2^64 is refused, its end cannot be expressed",
		{ 0, {} }, 4, INSERT, kTopPage, 0x1000, STATUS_INVALID_ARGUMENT,
		{ 0, {} } },
	{ "touching in front merges", { 1, { { 0x3000, 0x1000 } } }, 4, INSERT,
		0x1000, 0x2000, STATUS_OK, { 1, { { 0x1000, 0x3000 } } } },
	{ "touching behind merges", { 1, { { 0x1000, 0x1000 } } }, 4, INSERT,
		0x2000, 0x1000, STATUS_OK, { 1, { { 0x1000, 0x2000 } } } },
	{ "overlapping both ends grows the entry both ways",
		{ 1, { { 0x2000, 0x1000 } } }, 4, INSERT, 0x1000, 0x3000, STATUS_OK,
		{ 1, { { 0x1000, 0x3000 } } } },
	{ "a bridge merges both neighbours",
		{ 3, { { 0x1000, 0x1000 }, { 0x8000, 0x1000 }, { 0x3000, 0x1000 } } },
		4, INSERT, 0x2000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x3000 }, { 0x8000, 0x1000 } } } },
	{ "one range swallows several entries",
		{ 3, { { 0x2000, 0x1000 }, { 0x5000, 0x1000 }, { 0x8000, 0x1000 } } },
		4, INSERT, 0x1000, 0x9000, STATUS_OK, { 1, { { 0x1000, 0x9000 } } } },
	{ "an earlier entry is absorbed and the grown range moves down",
		{ 4, { { 0x1000, 0x1000 }, { 0x2000, 0x1000 }, { 0x8000, 0x1000 },
			{ 0x4000, 0x1000 } } },
		4, INSERT, 0x3000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x4000 }, { 0x8000, 0x1000 } } } },
	{ "a disjoint range is appended, the list stays unsorted",
		{ 1, { { 0x5000, 0x1000 } } }, 4, INSERT, 0x1000, 0x1000, STATUS_OK,
		{ 2, { { 0x5000, 0x1000 }, { 0x1000, 0x1000 } } } },
	{ "a covered range changes nothing, even in a full list",
		{ 2, { { 0x1000, 0x4000 }, { 0x8000, 0x1000 } } }, 2, INSERT,
		0x2000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x4000 }, { 0x8000, 0x1000 } } } },
	{ "a full list still merges a touching range",
		{ 2, { { 0x1000, 0x1000 }, { 0x8000, 0x1000 } } }, 2, INSERT,
		0x9000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x8000, 0x2000 } } } },
	{ "a full list refuses a disjoint range",
		{ 2, { { 0x1000, 0x1000 }, { 0x8000, 0x1000 } } }, 2, INSERT,
		0x4000, 0x1000, STATUS_NO_SUCH_ENTRY,
		{ 2, { { 0x1000, 0x1000 }, { 0x8000, 0x1000 } } } },

	{ "removing the middle splits the entry", { 1, { { 0x1000, 0x4000 } } },
		4, REMOVE, 0x2000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x3000, 0x2000 } } } },
	{ "the removed span rounds outwards", { 1, { { 0x1000, 0x4000 } } }, 4,
		REMOVE, 0x2800, 0x100, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x3000, 0x2000 } } } },
	{ "removing the front", { 1, { { 0x1000, 0x3000 } } }, 4, REMOVE, 0,
		0x2000, STATUS_OK, { 1, { { 0x2000, 0x2000 } } } },
	{ "removing the tail", { 1, { { 0x1000, 0x3000 } } }, 4, REMOVE, 0x3000,
		0x2000, STATUS_OK, { 1, { { 0x1000, 0x2000 } } } },
	{ "a whole entry goes, later ones move down",
		{ 3, { { 0x1000, 0x1000 }, { 0x3000, 0x1000 }, { 0x6000, 0x1000 } } },
		4, REMOVE, 0x3000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x6000, 0x1000 } } } },
	{ "one span cuts, removes and cuts again",
		{ 4, { { 0x1000, 0x2000 }, { 0x4000, 0x1000 }, { 0x5000, 0x1000 },
			{ 0x6000, 0x2000 } } },
		4, REMOVE, 0x2000, 0x5000, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x7000, 0x1000 } } } },
	{ "a touching span removes nothing", { 1, { { 0x1000, 0x1000 } } }, 4,
		REMOVE, 0x2000, 0x1000, STATUS_OK, { 1, { { 0x1000, 0x1000 } } } },
	{ "a split in a full list fails and keeps the entry whole",
		{ 1, { { 0x1000, 0x4000 } } }, 1, REMOVE, 0x2000, 0x1000,
		STATUS_NO_SUCH_ENTRY, { 1, { { 0x1000, 0x4000 } } } },
	{ "a split in a full list changes no other entry either",
		{ 2, { { 0x8000, 0x1000 }, { 0x1000, 0x4000 } } }, 2, REMOVE, 0x2000,
		0x1000, STATUS_NO_SUCH_ENTRY,
		{ 2, { { 0x8000, 0x1000 }, { 0x1000, 0x4000 } } } },
	{ "a full list still loses a front",
		{ 2, { { 0x8000, 0x1000 }, { 0x1000, 0x4000 } } }, 2, REMOVE, 0x1000,
		0x1000, STATUS_OK, { 2, { { 0x8000, 0x1000 }, { 0x2000, 0x3000 } } } },
	{ "a split with a free entry keeps the upper part",
		{ 1, { { 0x1000, 0x4000 } } }, 2, REMOVE, 0x2000, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x3000, 0x2000 } } } },
	{ "an unaligned span removes every page it touches",
		{ 1, { { 0x1000, 0x5000 } } }, 4, REMOVE, 0x2800, 0x1000, STATUS_OK,
		{ 2, { { 0x1000, 0x1000 }, { 0x4000, 0x2000 } } } },
	{ "a removed span wrapping past 2^64 is refused",
		{ 1, { { kTopPage - 0x1000, 0x1000 } } }, 4, REMOVE,
		kTopPage - 0x1000, 0x3000, STATUS_INVALID_ARGUMENT,
		{ 1, { { kTopPage - 0x1000, 0x1000 } } } },
};


// Order matters: the same ranges in other places count as different.
bool
lists_equal(const RangeList& list, const addr_range* ranges, uint32 count)
{
	// Comes first so that a wrong count from the tested function cannot take the loop past the
	// entries of the list.
	if (list.count != count)
		return false;
	for (uint32 i = 0; i < count; i++) {
		if (list.entries[i].start != ranges[i].start
			|| list.entries[i].size != ranges[i].size) {
			return false;
		}
	}
	return true;
}


// Empties every range list at once by zeroing its count, along with everything else in
// gKernelArgs. Without it, ranges left by an earlier test would merge with new ones or use up
// capacity.
void
reset_kernel_args()
{
	memset(&gKernelArgs, 0, sizeof(gKernelArgs));
}

}	// namespace


TEST(AddressRanges, InsertAndRemove)
{
	for (size_t i = 0; i < TEST_CASE_COUNT(kListCases); i++) {
		const ListCase& testCase = kListCases[i];
		test_set_context("%s", testCase.name);
		// One entry more than the largest capacity, so that ranges[capacity] exists as a guard
		// even for a case with capacity 4.
		addr_range ranges[kMaxEntries + 1];
		// The pattern marks whatever the case does not fill; an intact guard entry reads back as
		// eight 0xee bytes.
		memset(ranges, 0xee, sizeof(ranges));
		// Copies only the used entries, so that the pattern stays in place behind them.
		memcpy(ranges, testCase.before.entries,
			testCase.before.count * sizeof(addr_range));
		// The functions update the count through a pointer, so they get a copy and the table stays
		// constant.
		uint32 count = testCase.before.count;

		status_code status = testCase.operation == INSERT
			? insert_address_range(ranges, &count, testCase.capacity,
				testCase.start, testCase.size)
			: remove_address_range(ranges, &count, testCase.capacity,
				testCase.start, testCase.size);

		EXPECT_EQ(status, testCase.status);
		EXPECT_EQ(count, testCase.after.count);
		EXPECT_TRUE(lists_equal(testCase.after, ranges, count));
		// nothing is written beyond the capacity
		EXPECT_EQ(ranges[testCase.capacity].start, 0xeeeeeeeeeeeeeeeeULL);
	}
	test_clear_context();
}


// The search starts at base and moves up past each entry in the way. In the rescan case 0x1000 is
// taken by the second entry, which moves the candidate to 0x3000; that hits the first entry,
// already passed by then, so the answer is 0x4000. Sizes count in bytes here: 0x2001 does not fit
// a gap of 0x2000.
TEST(AddressRanges, GetFreeAddressRange)
{
	// Adding 0x1000 gives exactly 2^64, which a uint64 holds as 0. A free range may end there, but
	// not one byte later.
	const uint64 kTop = 0xfffffffffffff000ULL;
	static const struct {
		const char* name;
		RangeList list;
		uint64 base;
		uint64 size;
		bool found;
		uint64 result;
	} kCases[] = {
		{ "past two adjacent entries", { 2, { { 0, 0x1000 }, { 0x1000, 0x2000 } } },
			0, 0x1000, true, 0x3000 },
		{ "a rescan finds an earlier entry",
			{ 2, { { 0x3000, 0x1000 }, { 0x1000, 0x2000 } } }, 0x1000, 0x1000,
			true, 0x4000 },
		{ "a gap that fits exactly", { 2, { { 0, 0x1000 }, { 0x3000, 0x1000 } } },
			0, 0x2000, true, 0x1000 },
		{ "a gap one byte too small", { 2, { { 0, 0x1000 }, { 0x3000, 0x1000 } } },
			0, 0x2001, true, 0x4000 },
		{ "touching the base is no conflict", { 1, { { 0, 0x1000 } } }, 0x1000,
			0x1000, true, 0x1000 },
		{ "a free range may end at 2^64", { 0, {} }, kTop, 0x1000, true, kTop },
		{ "one byte more would wrap", { 0, {} }, kTop + 1, 0x1000, false, 0 },
		{ "moving past the last entry wraps", { 1, { { 0, kTop + 0x800 } } }, 0,
			0x1000, false, 0 },
		{ "an entry ending at 2^64 leaves no room", { 1, { { kTop, 0x1000 } } },
			kTop - 0x1000, 0x2000, false, 0 },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		RangeList list = kCases[i].list;
		// Starts as the value the failing cases expect, so a failed search that still stores an
		// address is noticed.
		uint64 result = 0;
		bool found = get_free_address_range(list.entries, list.count,
			kCases[i].base, kCases[i].size, &result);
		EXPECT_EQ(found, kCases[i].found);
		EXPECT_EQ(result, kCases[i].result);
	}
	test_clear_context();
}


TEST(AddressRanges, IsAddressRangeCovered)
{
	static const struct {
		const char* name;
		uint64 base;
		uint64 size;
		bool covered;
	} kCases[] = {
		{ "across adjacent entries listed out of order", 0x1800, 0x3000, true },
		{ "exactly to the end of the last entry", 0x1000, 0x5000, true },
		{ "one byte beyond", 0x1000, 0x5001, false },
		{ "across a gap", 0x5000, 0x2000, false },
		{ "starting outside", 0x800, 0x100, false },
		{ "nothing is always covered", 0x9000000, 0, true },
	};
	// Covers 0x1000 to 0x6000 without a break, though the upper half is listed first, then leaves
	// a gap up to 0x7000. The range from 0x1800 to 0x4800 therefore needs the second entry before
	// the first.
	addr_range ranges[] = { { 0x3000, 0x3000 }, { 0x1000, 0x2000 },
		{ 0x7000, 0x1000 } };

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		EXPECT_EQ(is_address_range_covered(ranges, 3, kCases[i].base,
			kCases[i].size), kCases[i].covered);
	}
	test_clear_context();
}


TEST(AddressRanges, SortAndTotal)
{
	addr_range ranges[] = { { 0x5000, 0x1000 }, { 0x1000, 0x3000 },
		{ 0x9000, 0x2000 }, { 0, 0x1000 }, { 0x7000, 0x100 } };
	// 0x1000 + 0x3000 + 0x2000 + 0x1000 + 0x100, independent of the order.
	EXPECT_EQ(total_address_ranges_size(ranges, 5), 0x7100u);
	EXPECT_EQ(total_address_ranges_size(ranges, 0), 0u);

	// Sorting goes by start and merges nothing: the entries at 0 and 0x1000 touch but stay
	// separate.
	sort_address_ranges(ranges, 5);
	const addr_range kSorted[] = { { 0, 0x1000 }, { 0x1000, 0x3000 },
		{ 0x5000, 0x1000 }, { 0x7000, 0x100 }, { 0x9000, 0x2000 } };
	EXPECT_MEMEQ(ranges, kSorted, sizeof(kSorted));
}


// Fills each of the three lists to 32 entries through its own insert function, then checks that
// one more is refused.
TEST(AddressRanges, KernelArgsListsHaveTheirOwnCapacity)
{
	reset_kernel_args();
	status_code (*const kInserts[])(uint64, uint64) = {
		insert_physical_memory_range, insert_physical_allocated_range,
		insert_virtual_allocated_range };
	const addr_range* const kLists[] = { gKernelArgs.physical_memory_range,
		gKernelArgs.physical_allocated_range,
		gKernelArgs.virtual_allocated_range };

	for (uint32 list = 0; list < 3; list++) {
		test_set_context("list %u", list);
		// A stride of 0x2000, 0x4000 or 0x6000 leaves a hole after each 0x1000 range, so no two
		// merge and each insert takes a new entry. The strides differ so that a range put into the
		// wrong list shows up.
		uint64 stride = (list + 1) * 0x2000;
		bool inserted = true;
		// The &= does not short-circuit, so all 32 inserts run even after one has failed.
		for (uint32 i = 0; i < 32; i++)
			inserted &= kInserts[list](i * stride, 0x1000) == STATUS_OK;
		EXPECT_TRUE(inserted);
		// Lies beyond the highest range of any list, which starts at 31 * 0x6000 = 0xba000, so it
		// touches nothing and would need a 33rd entry.
		status_code status = kInserts[list](0x1000000, 0x1000);
		EXPECT_EQ(status, STATUS_NO_SUCH_ENTRY);
		// Read anew in each round, because the array holds copies of the counters.
		const uint32 counts[] = { gKernelArgs.num_physical_memory_ranges,
			gKernelArgs.num_physical_allocated_ranges,
			gKernelArgs.num_virtual_allocated_ranges };
		EXPECT_EQ(counts[list], 32u);
		EXPECT_EQ(kLists[list][31].start, 31 * stride);
	}
	test_clear_context();
	EXPECT_EQ(gKernelArgs.num_kernel_args_ranges, 0u);
	EXPECT_EQ(total_physical_memory(), 32 * 0x1000u);

	// The first list has a stride of 0x2000, so this span holds its entries at 0 and 0x2000 whole.
	// Both go, and the one at 0x4000 moves to the front.
	status_code status = remove_physical_memory_range(0, 0x4000);
	EXPECT_EQ(status, STATUS_OK);
	EXPECT_EQ(gKernelArgs.num_physical_memory_ranges, 30u);
	EXPECT_EQ(gKernelArgs.physical_memory_range[0].start, 0x4000u);
	EXPECT_EQ(total_physical_memory(), 30 * 0x1000u);
}


// The remaining ranges come out sorted, even when nothing was cut. Dropped ranges are logged from
// the highest down, and one crossing the boundary is logged with its upper part only: 3 to 5 GiB
// keeps 1 GiB and logs 0x100000000 to 0x140000000.
TEST(AddressRanges, IgnoreMemoryBeyond4GB)
{
	static const struct {
		const char* name;
		RangeList before;
		// Bytes this call adds to the total; the first case drops 4 GiB whole and cuts 1 GiB off
		// another range.
		uint64 ignored;
		RangeList after;
		const char* log;
	} kCases[] = {
		{ "ranges above and across 4 GiB, unsorted",
			{ 3, { { 8 * kGB, 4 * kGB }, { 0, 2 * kGB }, { 3 * kGB, 2 * kGB } } },
			5 * kGB, { 2, { { 0, 2 * kGB }, { 3 * kGB, kGB } } },
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x200000000 - 0x300000000\n"
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x100000000 - 0x140000000\n" },
		{ "a range ending at 4 GiB stays", { 2, { { 3 * kGB, kGB }, { 0, kGB } } },
			0, { 2, { { 0, kGB }, { 3 * kGB, kGB } } }, "" },
		{ "everything above 4 GiB", { 2, { { 4 * kGB, kGB }, { 6 * kGB, 0x1000 } } },
			kGB + 0x1000, { 0, {} },
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x180000000 - 0x180001000\n"
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x100000000 - 0x140000000\n" },
		{ "an empty list", { 0, {} }, 0, { 0, {} }, "" },
	};

	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		reset_kernel_args();
		// Not zero, so that adding to the earlier total can be told from overwriting it.
		const uint64 kEarlierIgnored = 0x3000;
		gKernelArgs.ignored_physical_memory = kEarlierIgnored;
		gKernelArgs.num_physical_memory_ranges = kCases[i].before.count;
		memcpy(gKernelArgs.physical_memory_range, kCases[i].before.entries,
			sizeof(kCases[i].before.entries));
		// The log keeps growing over the cases, so only the text after this position belongs to
		// the call.
		size_t logStart = debug_log_position();

		ignore_physical_memory_ranges_beyond_4gb();

		EXPECT_EQ(gKernelArgs.ignored_physical_memory,
			kEarlierIgnored + kCases[i].ignored);
		EXPECT_TRUE(lists_equal(kCases[i].after,
			gKernelArgs.physical_memory_range,
			gKernelArgs.num_physical_memory_ranges));
		const char* log = platform_debug_get_log_buffer(NULL) + logStart;
		size_t expectedLength = strlen(kCases[i].log);
		// The comparison below looks at expectedLength bytes only; this check catches extra
		// output, and any output at all where none is expected.
		EXPECT_EQ(debug_log_position() - logStart, expectedLength);
		EXPECT_MEMEQ(log, kCases[i].log, expectedLength);
	}
	test_clear_context();
}
