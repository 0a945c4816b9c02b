#ifndef KELVO_INTEL_PARTITION_MAP_H
#define KELVO_INTEL_PARTITION_MAP_H

// The classic PC partition table: the master boot record, its four primary
// entries and the chains of extended boot records behind extended entries.
// All positions and sizes are in bytes, relative to the start of the session
// (the byte range that holds the map).

#include <system/defs.h>

namespace Intel {

// On-disk records, little-endian.
struct partition_descriptor {
	uint8 active;
	uint8 begin_chs[3];
	uint8 type;
	uint8 end_chs[3];
	uint32 start;
	uint32 size;
} __attribute__((packed));

struct partition_table {
	char code_area[446];
	partition_descriptor entries[4];
	uint16 signature;
} __attribute__((packed));

static_assert(sizeof(partition_descriptor) == 16, "descriptor layout");
static_assert(sizeof(partition_table) == 512, "table layout");

static const uint16 kPartitionTableSignature = 0xaa55;
static const size_t kPartitionTableSize = sizeof(partition_table);
extern const char kGPTSignature[8];

static inline bool
is_extended_type(uint8 type)
{
	return (type & 0x7f) == 0x05 || type == 0x0f;
}

// Writes the type's name into buffer, which holds at least
// kPartitionTypeNameSize bytes; a null buffer is ignored.
static const size_t kPartitionTypeNameSize = 128;
void get_partition_type_string(uint8 type, char* buffer);


// One table entry.
class Partition {
public:
	Partition();

	void SetTo(const partition_descriptor* descriptor, int64 tableOffset,
		int64 baseOffset, uint32 blockSize);
	// Clears everything but the block size. Does not touch the links of a
	// logical partition, so it may be used on any entry of a map.
	void Unset();

	bool IsEmpty() const { return fType == 0; }
	bool IsExtended() const { return is_extended_type(fType); }

	int64 PartitionTableOffset() const { return fPartitionTableOffset; }
	int64 Offset() const { return fOffset; }
	int64 Size() const { return fSize; }
	int64 End() const { return fOffset + fSize; }
	uint32 BlockSize() const { return fBlockSize; }
	uint8 Type() const { return fType; }
	bool Active() const { return fActive; }

	void SetSize(int64 size) { fSize = size; }

	bool CheckLocation(int64 sessionSize) const;
	void FitSizeToSession(int64 sessionSize);
	// Shortens the entry to end where the container ends; false, leaving it
	// as it was, when it does not start inside the container.
	bool FitInto(const Partition& container);

private:
	int64 fPartitionTableOffset;
	int64 fOffset;
	int64 fSize;
	uint32 fBlockSize;
	uint8 fType;
	bool fActive;
};


class PrimaryPartition;

// One data entry of an extended boot record.
class LogicalPartition : public Partition {
public:
	LogicalPartition();

	// The entry stays unset for a null descriptor or primary.
	void SetTo(const partition_descriptor* descriptor, int64 tableOffset,
		PrimaryPartition* primary);
	void Unset();

	PrimaryPartition* Primary() const { return fPrimary; }
	LogicalPartition* Next() const { return fNext; }

private:
	friend class PrimaryPartition;

	PrimaryPartition* fPrimary;
	LogicalPartition* fNext;
	LogicalPartition* fPrevious;
};


// One entry of the master boot record; owns the logical partitions of its
// extended partition chain.
class PrimaryPartition : public Partition {
public:
	PrimaryPartition();
	~PrimaryPartition();

	void SetTo(const partition_descriptor* descriptor, int64 tableOffset,
		uint32 blockSize);
	void Unset();

	int32 CountLogicalPartitions() const { return fLogicalPartitionCount; }
	LogicalPartition* LogicalPartitionAt(int32 index) const;
	void AddLogicalPartition(LogicalPartition* partition);

private:
	PrimaryPartition(const PrimaryPartition&) = delete;
	PrimaryPartition& operator=(const PrimaryPartition&) = delete;

	LogicalPartition* fHead;
	LogicalPartition* fTail;
	int32 fLogicalPartitionCount;
};


class PartitionMap {
public:
	void Unset();

	PrimaryPartition* PrimaryPartitionAt(int32 index);
	// The four primaries, then the logical partitions of each in chain order.
	int32 CountPartitions() const;
	Partition* PartitionAt(int32 index);
	int32 CountNonEmptyPartitions();

	// Validates every entry's location and trims overlapping data
	// partitions; false for a map that cannot be right.
	bool Check(int64 sessionSize);

private:
	bool _CheckLocations(int64 sessionSize) const;
	void _CollectDataPartitionsAndTables(Partition** partitions,
		int32* partitionCount, int64* positions, int32* positionCount);

	PrimaryPartition fPrimaries[4];
};


// The map shared between the device that holds it and the children whose
// cookies point into it; deleted with its last reference.
class SharedPartitionMap : public PartitionMap {
public:
	SharedPartitionMap() : fReferenceCount(1) {}

	void AcquireReference();
	void ReleaseReference();

private:
	int32 fReferenceCount;
};

}	// namespace Intel

#endif
