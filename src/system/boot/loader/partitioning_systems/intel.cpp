// The partitioning modules of the PC partition table: the map module splits
// a whole device into its primary partitions, the extended module splits an
// extended primary partition into its logical partitions. The whole map is
// read once, when the device is identified; the children's cookies point
// into it, so the extended module reads nothing from the disk.

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/partitions.h>
#include <boot/platform.h>

#include "intel_partition_map.h"
#include "intel_partition_map_parser.h"

using namespace Intel;

namespace {

constexpr const char* kMapPrettyName = "Intel Partition Map";
constexpr const char* kExtendedPrettyName = "Intel Extended Partition";

// capability flags, not interpreted by the loader
const uint32 kIntelModuleFlags = 0x6b0d8;

const float kPriorityMapWithPartitions = 0.81f;
const float kPriorityEmptyMap = 0.5f;
const float kPriorityExtendedPartition = 0.95f;


bool
is_named(const char* text, const char* name)
{
	return text != NULL && strcmp(text, name) == 0;
}


status_code
std_ops(int32 op)
{
	return op == kModuleInit || op == kModuleUninit ? STATUS_OK : STATUS_ERROR;
}


// Gives the child its type name and parameters; false when a copy could not
// be made.
bool
set_child_texts(partition_data* child, uint8 type, const char* parameters)
{
	char typeName[kPartitionTypeNameSize];
	get_partition_type_string(type, typeName);
	child->type = strdup(typeName);
	child->parameters = strdup(parameters);
	return child->type != NULL && child->parameters != NULL;
}


// After a failed scan no child may keep a cookie into a map that can go
// away. The children made by this scan are known to the caller; the
// services are asked for any others.
void
clear_child_cookies(partition_data* partition, partition_data** children,
	int32 childCount)
{
	partition->content_cookie = NULL;
	for (int32 i = 0; i < partition->child_count; i++) {
		partition_data* child = get_child_partition(partition->id, i);
		if (child != NULL)
			child->cookie = NULL;
	}
	for (int32 i = 0; i < childCount; i++)
		children[i]->cookie = NULL;
}


void
claim(partition_data* partition, void* contentCookie)
{
	partition->flags |= kPartitionIsPartitioningSystem;
	partition->status = 0;
	partition->content_cookie = contentCookie;
	partition->content_size = partition->size;
}

}	// namespace


// #pragma mark - map module


static status_code
pm_std_ops(int32 op, ...)
{
	return std_ops(op);
}


static float
pm_identify_partition(int fd, partition_data* partition, void** cookie)
{
	if (partition == NULL || cookie == NULL || fd < 0)
		return -1;

	if (is_named(partition->type, kExtendedPrettyName)) {
		dprintf("NT INTEL pm_identify_partition(%d, %p) extended partition\n",
			fd, partition);
		return -1;
	}

	SharedPartitionMap* map = new(std::nothrow) SharedPartitionMap;
	if (map == NULL) {
		dprintf("NT INTEL pm_identify_partition(%d, %p) no mem for map\n", fd,
			partition);
		return -1;
	}

	PartitionMapParser parser(fd, 0, partition->size, partition->block_size);
	if (parser.Parse(map) != STATUS_OK) {
		dprintf("NT INTEL pm_identify_partition(%d, %p) bad partition map\n",
			fd, partition);
		map->ReleaseReference();
		return -1;
	}

	// a boot sector inside a partition looks like a map, but is none
	if (get_parent_partition(partition->id) != NULL) {
		dprintf("NT INTEL pm_identify_partition(%d, %p) unsupported nested "
			"partition\n", fd, partition);
		map->ReleaseReference();
		return -1;
	}

	*cookie = map;
	return map->CountNonEmptyPartitions() > 0
		? kPriorityMapWithPartitions : kPriorityEmptyMap;
}


static status_code
pm_scan_partition(int fd, partition_data* partition, void* cookie)
{
	SharedPartitionMap* map = (SharedPartitionMap*)cookie;
	if (partition == NULL || map == NULL || fd < 0)
		return STATUS_ERROR;

	claim(partition, map);

	partition_data* children[4];
	int32 childCount = 0;
	status_code status = STATUS_OK;
	for (int32 i = 0; status == STATUS_OK && i < 4; i++) {
		PrimaryPartition* primary = map->PrimaryPartitionAt(i);
		if (primary->IsEmpty())
			continue;

		partition_data* child = create_child_partition(partition->id,
			childCount, partition->offset + primary->Offset(),
			primary->Size(), -1);
		if (child == NULL) {
			dprintf("NT INTEL pm_scan_partition(%d, %p) something went wrong "
				"with partition %d\n", fd, partition, i);
			status = STATUS_ERROR;
			continue;
		}
		children[childCount++] = child;

		child->block_size = partition->block_size;
		child->cookie = primary;
		char parameters[64];
		snprintf(parameters, sizeof(parameters), "type = %u ; active = %d",
			primary->Type(), primary->Active() ? 1 : 0);
		if (!set_child_texts(child, primary->Type(), parameters)) {
			dprintf("NT INTEL pm_scan_partition(%d, %p) memory problem with "
				"partition %d\n", fd, partition, i);
			status = STATUS_NO_MEMORY;
		}
	}

	if (status != STATUS_OK) {
		clear_child_cookies(partition, children, childCount);
		return status;
	}

	// the device's content_cookie holds a reference of its own
	map->AcquireReference();
	return STATUS_OK;
}


static void
pm_free_identify_partition_cookie(partition_data* partition, void* cookie)
{
	if (cookie != NULL)
		((SharedPartitionMap*)cookie)->ReleaseReference();
}


static void
pm_free_partition_cookie(partition_data* partition)
{
	if (partition != NULL)
		partition->cookie = NULL;
}


static void
pm_free_partition_content_cookie(partition_data* partition)
{
	if (partition == NULL)
		return;
	pm_free_identify_partition_cookie(partition, partition->content_cookie);
	partition->content_cookie = NULL;
}


// #pragma mark - extended module


static status_code
ep_std_ops(int32 op, ...)
{
	return std_ops(op);
}


static float
ep_identify_partition(int fd, partition_data* partition, void** cookie)
{
	if (partition == NULL || cookie == NULL || fd < 0
		|| partition->cookie == NULL) {
		return -1;
	}

	if (!is_named(partition->type, kExtendedPrettyName)) {
		dprintf("NT INTEL ep_identify_partition(%d, %p) not an extended "
			"partition type\n", fd, partition);
		return -1;
	}

	partition_data* parent = get_parent_partition(partition->id);
	if (parent == NULL || !is_named(parent->content_type, kMapPrettyName)) {
		dprintf("NT INTEL ep_identify_partition(%d, %p) parent is not intel "
			"partition map\n", fd, partition);
		return -1;
	}
	return kPriorityExtendedPartition;
}


static status_code
ep_scan_partition(int fd, partition_data* partition, void* cookie)
{
	if (fd < 0 || partition == NULL || partition->cookie == NULL)
		return STATUS_ERROR;
	partition_data* parent = get_parent_partition(partition->id);
	if (parent == NULL) {
		dprintf("NT INTEL ep_scan_partition(%d, %p) could not get parent "
			"partition\n", fd, partition);
		return STATUS_ERROR;
	}

	PrimaryPartition* primary = (PrimaryPartition*)partition->cookie;
	claim(partition, primary);
	dprintf("NT INTEL ep_scan_partition(%d, %p) %p with %d logical "
		"partitions\n", fd, partition, primary,
		primary->CountLogicalPartitions());

	// The logical partitions stay in the map, which outlives this scan, so
	// a failure leaves no cookie pointing into freed memory.
	status_code status = STATUS_OK;
	int32 i = 0;
	for (LogicalPartition* logical = primary->LogicalPartitionAt(0);
			status == STATUS_OK && logical != NULL;
			logical = logical->Next(), i++) {
		// one that the overlap trimming emptied holds nothing
		if (logical->IsEmpty())
			continue;

		// positions in the map count from the start of the device
		partition_data* child = create_child_partition(partition->id, i,
			parent->offset + logical->Offset(), logical->Size(), -1);
		if (child == NULL) {
			dprintf("NT INTEL ep_scan_partition(%d, %p) %p failed to create "
				"child %d\n", fd, partition, primary, i);
			status = STATUS_ERROR;
			continue;
		}

		child->block_size = partition->block_size;
		child->cookie = logical;
		char parameters[96];
		snprintf(parameters, sizeof(parameters),
			"active %s ;\npartition_table_offset %ld ;\n",
			logical->Active() ? "true" : "false",
			logical->PartitionTableOffset());
		if (!set_child_texts(child, logical->Type(), parameters)) {
			dprintf("NT INTEL ep_scan_partition(%d, %p) %p failed allocations "
				"for %d\n", fd, partition, primary, i);
			status = STATUS_NO_MEMORY;
		}
	}

	if (status != STATUS_OK)
		clear_child_cookies(partition, NULL, 0);
	return status;
}


static void
ep_free_identify_partition_cookie(partition_data* partition, void* cookie)
{
}


static void
ep_free_partition_cookie(partition_data* partition)
{
	if (partition != NULL)
		partition->cookie = NULL;
}


// The primary belongs to the map, which is freed with the device.
static void
ep_free_partition_content_cookie(partition_data* partition)
{
	if (partition != NULL)
		partition->content_cookie = NULL;
}


partition_module_info gIntelPartitionMapModule = {
	{
		"partitioning_systems/intel/map/v1",
		0,
		pm_std_ops
	},
	"intel",
	kMapPrettyName,
	kIntelModuleFlags,

	pm_identify_partition,
	pm_scan_partition,
	pm_free_identify_partition_cookie,
	pm_free_partition_cookie,
	pm_free_partition_content_cookie,
};


partition_module_info gIntelExtendedPartitionModule = {
	{
		"partitioning_systems/intel/extended/v1",
		0,
		ep_std_ops
	},
	"intel_extended",
	kExtendedPrettyName,
	kIntelModuleFlags,

	ep_identify_partition,
	ep_scan_partition,
	ep_free_identify_partition_cookie,
	ep_free_partition_cookie,
	ep_free_partition_content_cookie,
};
