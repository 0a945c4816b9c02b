// A list of partitions that leaves the nodes' own list link alone.

#include <boot/partitions.h>

#include <stdlib.h>

// Stores partition pointers in an array that doubles when full, from 8 to 16 to 32. The partitions
// are not owned: the destructor frees only the array.
static const int32 kInitialCapacity = 8;


PartitionList::PartitionList()
	:
	fItems(NULL),
	fCount(0),
	fCapacity(0)
{
}


PartitionList::~PartitionList()
{
	free(fItems);
}


status_code
PartitionList::Add(boot::Partition* partition)
{
	if (partition == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (fCount == fCapacity) {
		int32 capacity = fCapacity == 0 ? kInitialCapacity : fCapacity * 2;
		boot::Partition** items = (boot::Partition**)realloc(fItems,
			capacity * sizeof(boot::Partition*));
		// After a failed realloc() the old array is still valid, so the list stays unchanged.
		if (items == NULL)
			return STATUS_NO_MEMORY;
		fItems = items;
		fCapacity = capacity;
	}
	fItems[fCount++] = partition;
	return STATUS_OK;
}


boot::Partition*
PartitionList::ItemAt(int32 index) const
{
	if (index < 0 || index >= fCount)
		return NULL;
	return fItems[index];
}


void
PartitionList::MakeEmpty()
{
	// The array and its capacity are kept for the next additions.
	fCount = 0;
}
