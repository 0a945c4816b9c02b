// The in-memory partition map: table entries, the logical partition chains
// of the primaries, and the consistency check of a whole map.

#include "intel_partition_map.h"

#include <new>
#include <stdlib.h>

namespace Intel {

namespace {

const int64 kInvalidOffset = INT64_MAX;

// Position and size multiply 32-bit fields by the block size; a sum that
// does not fit is made a position that no session contains.
int64
block_position(int64 base, uint32 blocks, uint32 blockSize)
{
	int64 product;
	int64 position;
	if (__builtin_mul_overflow((int64)blocks, (int64)blockSize, &product)
		|| __builtin_add_overflow(base, product, &position)) {
		return kInvalidOffset;
	}
	return position;
}


int
compare_offsets(const void* a, const void* b)
{
	const Partition* first = *(const Partition* const*)a;
	const Partition* second = *(const Partition* const*)b;
	if (first->Offset() != second->Offset())
		return first->Offset() < second->Offset() ? -1 : 1;
	if (first->Size() != second->Size())
		return first->Size() < second->Size() ? -1 : 1;
	return 0;
}


int
compare_positions(const void* a, const void* b)
{
	int64 first = *(const int64*)a;
	int64 second = *(const int64*)b;
	return first < second ? -1 : (first > second ? 1 : 0);
}


// Makes each partition of the sorted list end where the next one begins; one
// left without size is unset.
void
trim_overlaps(Partition** partitions, int32 count)
{
	for (int32 i = 1; i < count; i++) {
		Partition* previous = partitions[i - 1];
		Partition* current = partitions[i];
		if (previous->End() <= current->Offset())
			continue;
		previous->SetSize(current->Offset() - previous->Offset());
		if (previous->Size() == 0)
			previous->Unset();
	}
}


// Drops the entries without size, so that the ends of the rest rise with
// the list; returns the new count.
int32
compact_non_empty(Partition** partitions, int32 count)
{
	int32 kept = 0;
	for (int32 i = 0; i < count; i++) {
		if (partitions[i]->Size() != 0)
			partitions[kept++] = partitions[i];
	}
	return kept;
}


// The first partition of the sorted, non-overlapping list whose end lies
// beyond the position, or null.
Partition*
find_partition_ending_after(Partition** partitions, int32 count,
	int64 position)
{
	int32 lower = 0;
	int32 upper = count;
	while (lower < upper) {
		int32 middle = lower + (upper - lower) / 2;
		if (partitions[middle]->End() > position)
			upper = middle;
		else
			lower = middle + 1;
	}
	return lower < count ? partitions[lower] : NULL;
}


// False when a table is reached twice (a looping chain) or lies inside a
// data partition; both lists are sorted.
bool
tables_outside_partitions(const int64* positions, int32 positionCount,
	Partition** partitions, int32 partitionCount)
{
	for (int32 i = 0; i < positionCount; i++) {
		if (i > 0 && positions[i] == positions[i - 1])
			return false;
		Partition* candidate = find_partition_ending_after(partitions,
			partitionCount, positions[i]);
		if (candidate != NULL && candidate->Offset() <= positions[i])
			return false;
	}
	return true;
}

}	// namespace


// #pragma mark - Partition


Partition::Partition()
	:
	fPartitionTableOffset(0),
	fOffset(0),
	fSize(0),
	fBlockSize(0),
	fType(0),
	fActive(false)
{
}


void
Partition::SetTo(const partition_descriptor* descriptor, int64 tableOffset,
	int64 baseOffset, uint32 blockSize)
{
	fPartitionTableOffset = tableOffset;
	fActive = descriptor->active != 0;
	fType = descriptor->type;
	fBlockSize = blockSize;
	fOffset = block_position(baseOffset, descriptor->start, blockSize);
	fSize = block_position(0, descriptor->size, blockSize);
	if (fSize == 0)
		Unset();
}


void
Partition::Unset()
{
	fPartitionTableOffset = 0;
	fOffset = 0;
	fSize = 0;
	fType = 0;
	fActive = false;
}


bool
Partition::CheckLocation(int64 sessionSize) const
{
	if (fBlockSize == 0)
		return false;
	if (fPartitionTableOffset % fBlockSize != 0 || fOffset % fBlockSize != 0
		|| fSize % fBlockSize != 0) {
		return false;
	}
	if (fPartitionTableOffset < 0 || fPartitionTableOffset >= sessionSize)
		return false;
	return fOffset >= 0 && fSize >= 0 && fOffset <= sessionSize
		&& fSize <= sessionSize - fOffset;
}


void
Partition::FitSizeToSession(int64 sessionSize)
{
	if (fOffset < sessionSize && fSize > sessionSize - fOffset)
		fSize = sessionSize - fOffset;
}


bool
Partition::FitInto(const Partition& container)
{
	if (fOffset < container.Offset() || fOffset >= container.End())
		return false;
	if (fSize > container.End() - fOffset)
		fSize = container.End() - fOffset;
	return true;
}


// #pragma mark - LogicalPartition


LogicalPartition::LogicalPartition()
	:
	fPrimary(NULL),
	fNext(NULL),
	fPrevious(NULL)
{
}


void
LogicalPartition::SetTo(const partition_descriptor* descriptor,
	int64 tableOffset, PrimaryPartition* primary)
{
	Unset();
	if (descriptor == NULL || primary == NULL)
		return;

	// a link counts from the start of the extended partition, a data entry
	// from its own extended boot record
	int64 base = is_extended_type(descriptor->type)
		? primary->Offset() : tableOffset;
	Partition::SetTo(descriptor, tableOffset, base, primary->BlockSize());
	fPrimary = primary;
}


void
LogicalPartition::Unset()
{
	fPrimary = NULL;
	fNext = NULL;
	fPrevious = NULL;
	Partition::Unset();
}


// #pragma mark - PrimaryPartition


PrimaryPartition::PrimaryPartition()
	:
	fHead(NULL),
	fTail(NULL),
	fLogicalPartitionCount(0)
{
}


PrimaryPartition::~PrimaryPartition()
{
	Unset();
}


void
PrimaryPartition::SetTo(const partition_descriptor* descriptor,
	int64 tableOffset, uint32 blockSize)
{
	Unset();
	Partition::SetTo(descriptor, tableOffset, 0, blockSize);
}


void
PrimaryPartition::Unset()
{
	while (fHead != NULL) {
		LogicalPartition* next = fHead->fNext;
		delete fHead;
		fHead = next;
	}
	fTail = NULL;
	fLogicalPartitionCount = 0;
	Partition::Unset();
}


LogicalPartition*
PrimaryPartition::LogicalPartitionAt(int32 index) const
{
	if (index < 0 || index >= fLogicalPartitionCount)
		return NULL;
	LogicalPartition* partition = fHead;
	while (index-- > 0)
		partition = partition->fNext;
	return partition;
}


void
PrimaryPartition::AddLogicalPartition(LogicalPartition* partition)
{
	partition->fPrimary = this;
	partition->fNext = NULL;
	partition->fPrevious = fTail;
	if (fTail != NULL)
		fTail->fNext = partition;
	else
		fHead = partition;
	fTail = partition;
	fLogicalPartitionCount++;
}


// #pragma mark - PartitionMap


void
PartitionMap::Unset()
{
	for (PrimaryPartition& primary : fPrimaries)
		primary.Unset();
}


PrimaryPartition*
PartitionMap::PrimaryPartitionAt(int32 index)
{
	return index >= 0 && index < 4 ? &fPrimaries[index] : NULL;
}


int32
PartitionMap::CountPartitions() const
{
	int32 count = 4;
	for (const PrimaryPartition& primary : fPrimaries)
		count += primary.CountLogicalPartitions();
	return count;
}


Partition*
PartitionMap::PartitionAt(int32 index)
{
	if (index < 0)
		return NULL;
	if (index < 4)
		return &fPrimaries[index];
	index -= 4;
	for (PrimaryPartition& primary : fPrimaries) {
		int32 count = primary.CountLogicalPartitions();
		if (index < count)
			return primary.LogicalPartitionAt(index);
		index -= count;
	}
	return NULL;
}


int32
PartitionMap::CountNonEmptyPartitions()
{
	int32 count = 0;
	for (const PrimaryPartition& primary : fPrimaries) {
		if (!primary.IsEmpty())
			count++;
		for (LogicalPartition* logical = primary.LogicalPartitionAt(0);
				logical != NULL; logical = logical->Next()) {
			if (!logical->IsEmpty())
				count++;
		}
	}
	return count;
}


bool
PartitionMap::Check(int64 sessionSize)
{
	if (!_CheckLocations(sessionSize))
		return false;

	// room for every entry and for the master boot record plus one extended
	// boot record per logical partition
	int32 count = CountPartitions();
	Partition** partitions = new(std::nothrow) Partition*[count];
	int64* positions = new(std::nothrow) int64[count - 3];
	bool valid = partitions != NULL && positions != NULL;
	if (valid) {
		int32 partitionCount = 0;
		int32 positionCount = 0;
		_CollectDataPartitionsAndTables(partitions, &partitionCount,
			positions, &positionCount);
		qsort(partitions, partitionCount, sizeof(Partition*),
			compare_offsets);
		trim_overlaps(partitions, partitionCount);
		partitionCount = compact_non_empty(partitions, partitionCount);
		qsort(positions, positionCount, sizeof(int64), compare_positions);
		valid = tables_outside_partitions(positions, positionCount,
			partitions, partitionCount);
	}
	delete[] partitions;
	delete[] positions;
	return valid;
}


bool
PartitionMap::_CheckLocations(int64 sessionSize) const
{
	for (const PrimaryPartition& primary : fPrimaries) {
		if (!primary.CheckLocation(sessionSize))
			return false;
		for (LogicalPartition* logical = primary.LogicalPartitionAt(0);
				logical != NULL; logical = logical->Next()) {
			if (!logical->CheckLocation(sessionSize))
				return false;
		}
	}
	return true;
}


// The non-extended entries, empty ones included, and the table positions.
void
PartitionMap::_CollectDataPartitionsAndTables(Partition** partitions,
	int32* partitionCount, int64* positions, int32* positionCount)
{
	positions[(*positionCount)++] = 0;
	for (PrimaryPartition& primary : fPrimaries) {
		if (!primary.IsExtended())
			partitions[(*partitionCount)++] = &primary;
		for (LogicalPartition* logical = primary.LogicalPartitionAt(0);
				logical != NULL; logical = logical->Next()) {
			if (!logical->IsExtended())
				partitions[(*partitionCount)++] = logical;
			positions[(*positionCount)++] = logical->PartitionTableOffset();
		}
	}
}


// #pragma mark - SharedPartitionMap


void
SharedPartitionMap::AcquireReference()
{
	__atomic_fetch_add(&fReferenceCount, 1, __ATOMIC_SEQ_CST);
}


void
SharedPartitionMap::ReleaseReference()
{
	if (__atomic_fetch_sub(&fReferenceCount, 1, __ATOMIC_SEQ_CST) == 1)
		delete this;
}

}	// namespace Intel
