// Parsing of the master boot record and the extended boot record chains.

#include "intel_partition_map_parser.h"

#include <errno.h>
#include <new>
#include <string.h>
#include <unistd.h>

#include <boot/platform.h>

namespace Intel {

// Bounds each chain, so that a looping one ends.
static const int32 kMaxExtendedPartitionTables = 128;

static const uint8 kProtectiveGPTType = 0xee;

const char kGPTSignature[8] = { 'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T' };


// A logical partition belongs inside its extended partition, as a primary
// belongs inside the session: one that runs past its end is shortened, one
// that starts outside it is dropped, and a link to a record outside it ends
// the chain.
static void
fit_into_extended(const PrimaryPartition* primary, LogicalPartition* data,
	LogicalPartition* link)
{
	if (!data->IsEmpty() && !data->FitInto(*primary)) {
		dprintf("intel: _ParseExtended(): logical partition outside its "
			"extended partition, ignoring: offset: %ld, size: %ld\n",
			data->Offset(), data->Size());
		data->Unset();
	}
	if (!link->IsEmpty() && !link->FitInto(*primary)) {
		dprintf("intel: _ParseExtended(): next extended boot record outside "
			"its extended partition, ending the chain: offset: %ld\n",
			link->Offset());
		link->Unset();
	}
}


PartitionMapParser::PartitionMapParser(int fd, int64 sessionOffset,
	int64 sessionSize, uint32 blockSize)
	:
	fFD(fd),
	fBlockSize(blockSize),
	fSessionOffset(sessionOffset),
	fSessionSize(sessionSize),
	fTableBuffer(NULL),
	fMap(NULL)
{
}


PartitionMapParser::~PartitionMapParser()
{
	delete fTableBuffer;
}


status_code
PartitionMapParser::Parse(PartitionMap* map)
{
	if (map == NULL)
		return STATUS_INVALID_ARGUMENT;
	fMap = map;
	fMap->Unset();

	partition_table table;
	status_code status = _ReadPartitionTable(0, &table);
	if (status == STATUS_OK)
		status = _ParsePrimary(&table);
	if (status == STATUS_OK && !fMap->Check(fSessionSize))
		status = STATUS_BAD_DATA;
	fMap = NULL;
	return status;
}


status_code
PartitionMapParser::_ParsePrimary(const partition_table* table)
{
	if (table == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (table->signature != kPartitionTableSignature) {
		dprintf("intel: _ParsePrimary(): invalid PartitionTable signature: "
			"%x\n", table->signature);
		return STATUS_BAD_DATA;
	}

	// A protective entry marks a GPT disk, also when its primary header is
	// lost; the GPT module reads such a disk from the backup header.
	for (int32 i = 0; i < 4; i++) {
		if (table->entries[i].type == kProtectiveGPTType) {
			dprintf("intel: _ParsePrimary(): partition %d: protective GPT "
				"entry, ignoring the map\n", i);
			return STATUS_BAD_DATA;
		}
	}

	for (int32 i = 0; i < 4; i++) {
		PrimaryPartition* primary = fMap->PrimaryPartitionAt(i);
		primary->SetTo(&table->entries[i], 0, fBlockSize);
		primary->FitSizeToSession(fSessionSize);
		if (!primary->CheckLocation(fSessionSize)) {
			dprintf("intel: _ParsePrimary(): partition %d: bad location, "
				"ignoring\n", i);
			primary->Unset();
		}
	}

	fTableBuffer = new(std::nothrow) partition_table;
	if (fTableBuffer == NULL)
		return STATUS_NO_MEMORY;

	status_code status = STATUS_OK;
	for (int32 i = 0; status == STATUS_OK && i < 4; i++) {
		PrimaryPartition* primary = fMap->PrimaryPartitionAt(i);
		if (primary->IsExtended())
			status = _ParseExtended(primary, primary->Offset());
	}

	delete fTableBuffer;
	fTableBuffer = NULL;
	return status;
}


// Faults of a single record end the chain and keep what was found; entries
// that contradict each other or leave the session refuse the whole map.
status_code
PartitionMapParser::_ParseExtended(PrimaryPartition* primary, int64 offset)
{
	for (int32 tablesRead = 1;; tablesRead++) {
		if (_ReadPartitionTable(offset) != STATUS_OK) {
			dprintf("intel: _ParseExtended(): ignoring this partition table\n");
			return STATUS_OK;
		}
		if (fTableBuffer->signature != kPartitionTableSignature) {
			dprintf("intel: _ParseExtended(): invalid partition table "
				"signature: %x\n", fTableBuffer->signature);
			dprintf("intel: _ParseExtended(): ignoring this partition table\n");
			return STATUS_OK;
		}

		LogicalPartition link;
		LogicalPartition data;
		for (const partition_descriptor& descriptor : fTableBuffer->entries) {
			if (descriptor.type == 0)
				continue;
			LogicalPartition* partition = &data;
			if (is_extended_type(descriptor.type)) {
				if (!link.IsEmpty()) {
					dprintf("intel: _ParseExtended(): only one extended "
						"partition allowed\n");
					return STATUS_BAD_DATA;
				}
				partition = &link;
			} else if (!data.IsEmpty()) {
				dprintf("intel: _ParseExtended(): only one non-extended "
					"partition allowed\n");
				return STATUS_BAD_DATA;
			}

			partition->SetTo(&descriptor, offset, primary);
			partition->FitSizeToSession(fSessionSize);
			if (!partition->CheckLocation(fSessionSize)) {
				dprintf("intel: _ParseExtended(): Invalid partition location: "
					"pts: %ld, offset: %ld, size: %ld\n",
					partition->PartitionTableOffset(), partition->Offset(),
					partition->Size());
				return STATUS_BAD_DATA;
			}
		}

		fit_into_extended(primary, &data, &link);
		if (!data.IsEmpty()) {
			LogicalPartition* logical = new(std::nothrow) LogicalPartition(data);
			if (logical == NULL)
				return STATUS_NO_MEMORY;
			primary->AddLogicalPartition(logical);
		}
		if (link.IsEmpty())
			return STATUS_OK;

		offset = link.Offset();
		if (tablesRead == kMaxExtendedPartitionTables) {
			dprintf("intel: _ParseExtended(): Maximal number of logical "
				"partitions for extended partition reached. Cycle?\n");
			dprintf("intel: _ParseExtended(): ignoring this partition table\n");
			return STATUS_OK;
		}
	}
}


status_code
PartitionMapParser::_ReadPartitionTable(int64 offset, partition_table* table)
{
	if (table == NULL)
		table = fTableBuffer;
	if (offset < 0 || fSessionSize < (int64)kPartitionTableSize
		|| offset > fSessionSize - (int64)kPartitionTableSize) {
		dprintf("intel: _ReadPartitionTable(): bad offset: %ld\n", offset);
		return STATUS_INVALID_ARGUMENT;
	}

	int64 position = fSessionOffset + offset;
	status_code status = _ReadExactly(position, table, kPartitionTableSize,
		"reading the partition table");
	if (status != STATUS_OK)
		return status;

	char signature[sizeof(kGPTSignature)];
	status = _ReadExactly(position + kPartitionTableSize, signature,
		sizeof(signature), "checking for GPT signature");
	if (status != STATUS_OK)
		return status;
	if (memcmp(signature, kGPTSignature, sizeof(kGPTSignature)) == 0) {
		dprintf("intel: Found GPT signature, ignoring.\n");
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


// A failed read gives its errno status, a short one STATUS_IO_ERROR.
status_code
PartitionMapParser::_ReadExactly(int64 position, void* buffer, size_t size,
	const char* what)
{
	ssize_t bytesRead = read_pos(fFD, position, buffer, size);
	if (bytesRead == (ssize_t)size)
		return STATUS_OK;
	dprintf("intel: _ReadPartitionTable(): %s failed: %x\n", what, errno);
	return bytesRead < 0 ? errno : STATUS_IO_ERROR;
}

}	// namespace Intel
