// Reading the GPT or MBR of a disk image.

#include "partition_table.h"

#include <cstring>
#include <zlib.h>

#include "file_io.h"

namespace {

// Recognises a GPT or an MBR in an image and turns its entries into numbered partitions with byte
// offsets and sizes. partition_table_read looks for the GPT first and then hands over to one
// reader, which fetches sectors through ImageReader and adds partitions through add_partition, so
// the checks against the image's size sit mainly in those two. An image with neither table is a
// success with no partitions; a table that is found but unusable is an error.
const int64_t kSectorSize = 512;
const char kGPTSignature[] = "EFI PART";
// The fields read below end with the entries' checksum at bytes 88 to 91, so a shorter header
// would not hold them.
const size_t kGPTHeaderMinimum = 92;
const uint32_t kGPTEntryMinimum = 128;
// far more than the 128 entries sgdisk writes; bounds what is read
const int64_t kGPTEntriesMaximum = 1 << 20;
const uint8_t kMBRProtective = 0xee;
const uint8_t kMBRExtendedTypes[] = {0x05, 0x0f, 0x85};
// Four entries of 16 bytes from here end at 510, where the boot signature starts.
const size_t kMBREntries = 446;
// The four slots of the MBR itself take the numbers 1 to 4, used or not.
const uint32_t kFirstLogical = 5;
// a chain longer than this is taken for a loop
const uint32_t kMaxLogical = 128;


// Little-endian, whatever the host: the bytes 00 08 00 00 give 2048. Each byte is widened before
// its shift, as << 24 on a plain int could reach the sign bit.
uint32_t
read32(const uint8_t* bytes)
{
	return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8
		| uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}


uint64_t
read64(const uint8_t* bytes)
{
	return uint64_t(read32(bytes)) | uint64_t(read32(bytes + 4)) << 32;
}


uint32_t
checksum(const uint8_t* bytes, size_t length)
{
	return uint32_t(crc32(0, bytes, uInt(length)));
}


// Bounds-checked reads from a descriptor it does not own. The path is held by reference, so both
// must outlast the reader.
class ImageReader {
public:
	ImageReader(int fd, int64_t size, const std::string& path)
		: fFD(fd), fSize(size), fPath(path) {}

	int64_t Size() const { return fSize; }

	// Bytes inside the image; false with the error set otherwise.
	bool Read(int64_t offset, void* buffer, size_t length, Error& error) const
	{
		if (offset < 0 || offset > fSize || int64_t(length) > fSize - offset) {
			return Damaged("its partition table reaches beyond the image",
				error);
		}
		return read_exactly(fFD, buffer, length, offset)
			|| error.SetFromErrno(fPath, "cannot read the disk image");
	}

	bool Damaged(const std::string& reason, Error& error) const
	{
		return error.Set(fPath, reason);
	}

private:
	int fFD;
	int64_t fSize;
	const std::string& fPath;
};


// A partition from sector numbers, refused when it ends beyond the image.
bool
add_partition(const ImageReader& image, PartitionTable& table,
	uint32_t number, uint64_t firstSector, uint64_t sectors, bool extended,
	Error& error)
{
	// Whole sectors only. With firstSector tested first, limit - firstSector cannot wrap, and the
	// numbers are bounded before they are multiplied into bytes: in 2048 sectors, a partition at
	// 2040 may have 8 but not 9.
	uint64_t limit = uint64_t(image.Size()) / kSectorSize;
	if (firstSector > limit || sectors > limit - firstSector) {
		return image.Damaged(std::string("its ") + table.KindName()
			+ " partition " + std::to_string(number)
			+ " reaches beyond the image", error);
	}
	ImagePartition partition;
	partition.fNumber = number;
	partition.fOffset = int64_t(firstSector) * kSectorSize;
	partition.fSize = int64_t(sectors) * kSectorSize;
	partition.fExtended = extended;
	table.fPartitions.push_back(partition);
	return true;
}


bool
read_gpt(const ImageReader& image, PartitionTable& table, Error& error)
{
	table.fKind = PartitionTable::kGPT;
	uint8_t header[kSectorSize];
	if (!image.Read(kSectorSize, header, sizeof(header), error))
		return false;
	uint32_t headerSize = read32(header + 12);
	if (headerSize < kGPTHeaderMinimum || headerSize > kSectorSize)
		return image.Damaged("its GPT header has a bad size", error);
	// The header's checksum is computed with its own field zeroed, so the stored value is taken
	// out first.
	uint32_t headerChecksum = read32(header + 16);
	memset(header + 16, 0, 4);
	if (checksum(header, headerSize) != headerChecksum)
		return image.Damaged("its GPT header has a bad checksum", error);

	uint64_t entriesSector = read64(header + 72);
	uint32_t entryCount = read32(header + 80);
	uint32_t entrySize = read32(header + 84);
	if (entrySize < kGPTEntryMinimum || entrySize % 8 != 0
		// a product of two 32-bit numbers may not fit a signed 64-bit one
		|| uint64_t(entryCount) * entrySize > uint64_t(kGPTEntriesMaximum)
		|| entriesSector > uint64_t(image.Size()) / kSectorSize) {
		return image.Damaged("its GPT header describes no valid entries",
			error);
	}
	std::vector<uint8_t> entries(size_t(entryCount) * entrySize);
	if (!image.Read(int64_t(entriesSector) * kSectorSize, entries.data(),
			entries.size(), error))
		return false;
	if (checksum(entries.data(), entries.size()) != read32(header + 88))
		return image.Damaged("its GPT entries have a bad checksum", error);

	static const uint8_t kUnused[16] = {};
	// Skipped entries still count, so a partition's number is its index plus one and gaps remain.
	for (uint32_t i = 0; i < entryCount; i++) {
		const uint8_t* entry = entries.data() + size_t(i) * entrySize;
		if (memcmp(entry, kUnused, sizeof(kUnused)) == 0)
			continue;
		uint64_t first = read64(entry + 32);
		uint64_t last = read64(entry + 40);
		if (last < first) {
			return image.Damaged("its GPT partition " + std::to_string(i + 1)
				+ " ends before it starts", error);
		}
		// The last sector is inclusive: 2048 to 4095 makes 2048 sectors.
		if (!add_partition(image, table, i + 1, first, last - first + 1,
				false, error))
			return false;
	}
	return true;
}


bool
is_extended(uint8_t type)
{
	for (uint8_t extended : kMBRExtendedTypes) {
		if (type == extended)
			return true;
	}
	return false;
}


// The logical partitions: each extended boot record holds one partition,
// relative to itself, and the link to the next record, relative to the
// extended partition.
bool
read_logical_chain(const ImageReader& image, PartitionTable& table,
	uint64_t extendedStart, uint32_t& number, Error& error)
{
	uint64_t record = extendedStart;
	for (uint32_t links = 0; links < kMaxLogical; links++) {
		uint8_t sector[kSectorSize];
		if (!image.Read(int64_t(record) * kSectorSize, sector, sizeof(sector),
				error))
			return false;
		if (sector[510] != 0x55 || sector[511] != 0xaa)
			return image.Damaged("its chain of logical partitions is broken",
				error);
		const uint8_t* logical = sector + kMBREntries;
		const uint8_t* next = logical + 16;
		// An empty record uses up no number. The counter is the caller's, so a second extended
		// partition carries on counting.
		if (logical[4] != 0 && read32(logical + 12) != 0
			&& !add_partition(image, table, number++,
				record + read32(logical + 8), read32(logical + 12), false,
				error))
			return false;
		if (next[4] == 0 || read32(next + 12) == 0)
			return true;
		// With the extended partition at 2048, a link of 10240 leads to the record at 12288; a
		// partition 2048 into that record starts at 14336.
		record = extendedStart + read32(next + 8);
	}
	return image.Damaged("its chain of logical partitions does not end",
		error);
}


// An MBR is taken for a partition table when it carries the boot signature,
// every status byte is 0 or 0x80 and an entry is in use; a FAT boot sector
// carries the signature too, but boot code where the entries would be.
bool
is_mbr(const uint8_t* sector)
{
	if (sector[510] != 0x55 || sector[511] != 0xaa)
		return false;
	bool used = false;
	for (int i = 0; i < 4; i++) {
		const uint8_t* entry = sector + kMBREntries + 16 * i;
		// A bad status byte refuses the sector even after a used entry, so the loop does not stop
		// at the first one in use.
		if (entry[0] != 0 && entry[0] != 0x80)
			return false;
		used |= entry[4] != 0 && read32(entry + 12) != 0;
	}
	return used;
}


bool
read_mbr(const ImageReader& image, const uint8_t* sector,
	PartitionTable& table, Error& error)
{
	table.fKind = PartitionTable::kMBR;
	uint32_t logicalNumber = kFirstLogical;
	for (uint32_t i = 0; i < 4; i++) {
		const uint8_t* entry = sector + kMBREntries + 16 * i;
		uint8_t type = entry[4];
		if (type == kMBRProtective) {
			return image.Damaged("its MBR marks a GPT, but the GPT header is "
				"missing", error);
		}
		if (type == 0 || read32(entry + 12) == 0)
			continue;
		bool extended = is_extended(type);
		// The extended partition is listed itself, marked as such, before the logical ones inside
		// it.
		if (!add_partition(image, table, i + 1, read32(entry + 8),
				read32(entry + 12), extended, error)
			|| (extended && !read_logical_chain(image, table,
				read32(entry + 8), logicalNumber, error)))
			return false;
	}
	return true;
}

}	// namespace


const char*
PartitionTable::KindName() const
{
	return fKind == kGPT ? "GPT" : "MBR";
}


// Returns the first match in the order read, or nullptr. The pointer leads into fPartitions and
// holds only while that vector is unchanged.
template<typename Match>
const ImagePartition*
PartitionTable::_FindIf(Match match) const
{
	for (const ImagePartition& partition : fPartitions) {
		if (match(partition))
			return &partition;
	}
	return nullptr;
}


const ImagePartition*
PartitionTable::Find(uint32_t number) const
{
	return _FindIf([number](const ImagePartition& partition) {
		return partition.fNumber == number;
	});
}


// Only an exact start matches, not an offset inside a partition.
const ImagePartition*
PartitionTable::FindStartingAt(int64_t offset) const
{
	return _FindIf([offset](const ImagePartition& partition) {
		return partition.fOffset == offset;
	});
}


bool
partition_table_read(const std::string& path, PartitionTable& table,
	Error& error)
{
	table = PartitionTable();
	struct stat status;
	int fd = open_disk_image(path, status, error);
	if (fd < 0)
		return false;
	FileCloser closer(fd);

	ImageReader image(fd, status.st_size, path);
	// Too short to hold both the MBR and the GPT header sector: no table, rather than an error.
	if (status.st_size < 2 * kSectorSize)
		return true;
	uint8_t sectors[2 * kSectorSize];
	if (!image.Read(0, sectors, sizeof(sectors), error))
		return false;
	// The GPT goes first because such a disk also carries a protective MBR, which read_mbr
	// refuses. Comparing 8 bytes leaves out the NUL that ends the signature string.
	if (memcmp(sectors + kSectorSize, kGPTSignature, 8) == 0)
		return read_gpt(image, table, error);
	if (is_mbr(sectors))
		return read_mbr(image, sectors, table, error);
	return true;
}
