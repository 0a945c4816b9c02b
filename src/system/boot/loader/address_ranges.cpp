// Address-range lists of the kernel arguments: unsorted arrays of page-granular
// ranges in which overlapping and touching ranges are kept merged.

#include <boot/kernel_args.h>
#include <boot/platform.h>

static const uint64 k4GB = 0x100000000ULL;
// The start of the last page: a span ending beyond it would end at or past
// 2^64, which no range end can express.
static const uint64 kLastPageStart = ROUNDDOWN(UINT64_MAX, kPageSize);


static inline uint64
range_end(const addr_range& range)
{
	return range.start + range.size;
}


// The whole pages that [start, start + size) touches, as [*first, *end);
// false when they would reach or wrap past 2^64.
static bool
page_span(uint64 start, uint64 size, uint64* first, uint64* end)
{
	if (start > kLastPageStart || size > kLastPageStart - start)
		return false;
	*first = ROUNDDOWN(start, kPageSize);
	*end = ROUNDUP(start + size, kPageSize);
	return true;
}


static void
remove_range_at(addr_range* ranges, uint32* count, uint32 index)
{
	for (uint32 i = index + 1; i < *count; i++)
		ranges[i - 1] = ranges[i];
	(*count)--;
}


// After ranges[index] has grown, folds every other entry it now overlaps or
// touches into it.
static void
absorb_neighbours(addr_range* ranges, uint32* count, uint32 index)
{
	for (uint32 i = 0; i < *count; i++) {
		if (i == index)
			continue;
		addr_range& grown = ranges[index];
		uint64 grownEnd = range_end(grown);
		uint64 start = ranges[i].start;
		uint64 end = range_end(ranges[i]);

		if (end >= grown.start && end <= grownEnd) {
			if (start < grown.start) {
				grown.size = grownEnd - start;
				grown.start = start;
			}
		} else if (start >= grown.start && start <= grownEnd)
			grown.size = end - grown.start;
		else
			continue;

		remove_range_at(ranges, count, i);
		if (i < index)
			index--;
		i--;
	}
}


status_code
insert_address_range(addr_range* ranges, uint32* count, uint32 capacity,
	uint64 start, uint64 size)
{
	uint64 end;
	if (!page_span(start, size, &start, &end))
		return STATUS_INVALID_ARGUMENT;

	for (uint32 i = 0; i < *count; i++) {
		addr_range& range = ranges[i];
		uint64 rangeEnd = range_end(range);
		if (end < range.start || rangeEnd < start)
			continue;
		if (start >= range.start && end <= rangeEnd)
			return STATUS_OK;

		if (start < range.start) {
			range.size = rangeEnd - start;
			range.start = start;
		}
		if (end > rangeEnd)
			range.size = end - range.start;
		absorb_neighbours(ranges, count, i);
		return STATUS_OK;
	}

	if (*count >= capacity)
		return STATUS_NO_SUCH_ENTRY;
	ranges[*count].start = start;
	ranges[*count].size = end - start;
	(*count)++;
	return STATUS_OK;
}


// Whether removing [start, end) would split an entry in two.
static bool
splits_an_entry(const addr_range* ranges, uint32 count, uint64 start,
	uint64 end)
{
	for (uint32 i = 0; i < count; i++) {
		if (start > ranges[i].start && end < range_end(ranges[i]))
			return true;
	}
	return false;
}


// A split needs a free entry for its upper part; without one the list stays
// as it is rather than losing that part.
status_code
remove_address_range(addr_range* ranges, uint32* count, uint32 capacity,
	uint64 start, uint64 size)
{
	uint64 end;
	if (!page_span(start, size, &start, &end))
		return STATUS_INVALID_ARGUMENT;
	if (*count >= capacity && splits_an_entry(ranges, *count, start, end))
		return STATUS_NO_SUCH_ENTRY;

	for (uint32 i = 0; i < *count; i++) {
		addr_range& range = ranges[i];
		uint64 rangeEnd = range_end(range);
		if (end <= range.start || rangeEnd <= start)
			continue;

		if (start <= range.start && end >= rangeEnd) {
			remove_range_at(ranges, count, i);
			i--;
		} else if (start <= range.start) {
			range.size = rangeEnd - end;
			range.start = end;
		} else if (end >= rangeEnd)
			range.size = start - range.start;
		else {
			range.size = start - range.start;
			return insert_address_range(ranges, count, capacity, end,
				rangeEnd - end);
		}
	}
	return STATUS_OK;
}


static inline bool
range_meets(const addr_range& range, uint64 first, uint64 last)
{
	return range.size != 0 && first <= range.start + (range.size - 1)
		&& range.start <= last;
}


// Works with the last bytes of ranges, so that nothing wraps at 2^64.
bool
get_free_address_range(addr_range* ranges, uint32 count, uint64 base,
	uint64 size, uint64* rangeBase)
{
	if (size == 0) {
		*rangeBase = base;
		return true;
	}
	if (base > UINT64_MAX - (size - 1))
		return false;

	uint32 i = 0;
	while (i < count) {
		const addr_range& range = ranges[i];
		if (!range_meets(range, base, base + (size - 1))) {
			i++;
			continue;
		}
		uint64 rangeLast = range.start + (range.size - 1);
		if (rangeLast > UINT64_MAX - size)
			return false;
		base = rangeLast + 1;
		i = 0;
	}
	*rangeBase = base;
	return true;
}


static const addr_range*
range_containing(const addr_range* ranges, uint32 count, uint64 address)
{
	for (uint32 i = 0; i < count; i++) {
		if (address >= ranges[i].start
			&& address - ranges[i].start < ranges[i].size) {
			return &ranges[i];
		}
	}
	return NULL;
}


bool
is_address_range_covered(addr_range* ranges, uint32 count, uint64 base,
	uint64 size)
{
	while (size > 0) {
		const addr_range* range = range_containing(ranges, count, base);
		if (range == NULL)
			return false;
		uint64 covered = min_c(range->size - (base - range->start), size);
		base += covered;
		size -= covered;
	}
	return true;
}


uint64
total_address_ranges_size(addr_range* ranges, uint32 count)
{
	uint64 total = 0;
	for (uint32 i = 0; i < count; i++)
		total += ranges[i].size;
	return total;
}


void
sort_address_ranges(addr_range* ranges, uint32 count)
{
	bool swapped;
	do {
		swapped = false;
		for (uint32 i = 1; i < count; i++) {
			if (ranges[i].start >= ranges[i - 1].start)
				continue;
			addr_range temporary = ranges[i];
			ranges[i] = ranges[i - 1];
			ranges[i - 1] = temporary;
			swapped = true;
		}
	} while (swapped);
}


typedef status_code (*range_list_operation)(addr_range* ranges,
	uint32* count, uint32 capacity, uint64 start, uint64 size);


// The counts in the packed record need not be aligned; the operation works on
// a copy.
static status_code
update_kernel_args_list(range_list_operation operation, addr_range* ranges,
	uint32 kernel_args::* count, uint32 capacity, uint64 start, uint64 size)
{
	uint32 newCount = gKernelArgs.*count;
	status_code status = operation(ranges, &newCount, capacity, start, size);
	gKernelArgs.*count = newCount;
	return status;
}


status_code
insert_physical_memory_range(uint64 start, uint64 size)
{
	return update_kernel_args_list(insert_address_range,
		gKernelArgs.physical_memory_range,
		&kernel_args::num_physical_memory_ranges, MAX_PHYSICAL_MEMORY_RANGE,
		start, size);
}


status_code
remove_physical_memory_range(uint64 start, uint64 size)
{
	return update_kernel_args_list(remove_address_range,
		gKernelArgs.physical_memory_range,
		&kernel_args::num_physical_memory_ranges, MAX_PHYSICAL_MEMORY_RANGE,
		start, size);
}


uint64
total_physical_memory()
{
	return total_address_ranges_size(gKernelArgs.physical_memory_range,
		gKernelArgs.num_physical_memory_ranges);
}


status_code
insert_physical_allocated_range(uint64 start, uint64 size)
{
	return update_kernel_args_list(insert_address_range,
		gKernelArgs.physical_allocated_range,
		&kernel_args::num_physical_allocated_ranges,
		MAX_PHYSICAL_ALLOCATED_RANGE, start, size);
}


status_code
insert_virtual_allocated_range(uint64 start, uint64 size)
{
	return update_kernel_args_list(insert_address_range,
		gKernelArgs.virtual_allocated_range,
		&kernel_args::num_virtual_allocated_ranges,
		MAX_VIRTUAL_ALLOCATED_RANGE, start, size);
}


// The kernel is handed only memory below 4 GiB; whatever lies beyond is
// counted as ignored.
void
ignore_physical_memory_ranges_beyond_4gb()
{
	sort_address_ranges(gKernelArgs.physical_memory_range,
		gKernelArgs.num_physical_memory_ranges);

	while (gKernelArgs.num_physical_memory_ranges > 0) {
		addr_range& range = gKernelArgs.physical_memory_range[
			gKernelArgs.num_physical_memory_ranges - 1];
		uint64 end = range_end(range);
		if (range.start >= k4GB) {
			dprintf("ignore_physical_memory_ranges_beyond_4gb(): ignoring "
				"range: %#lx - %#lx\n", range.start, end);
			gKernelArgs.num_physical_memory_ranges--;
			gKernelArgs.ignored_physical_memory += range.size;
			continue;
		}
		if (end > k4GB) {
			dprintf("ignore_physical_memory_ranges_beyond_4gb(): ignoring "
				"range: %#lx - %#lx\n", k4GB, end);
			gKernelArgs.ignored_physical_memory += end - k4GB;
			range.size = k4GB - range.start;
		}
		return;
	}
}
