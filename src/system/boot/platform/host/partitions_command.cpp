// loader-host partitions [--json]: scans the disk images as the boot-volume
// search scans the block devices (without mounting) and prints what the
// scanner keeps in gPartitions, disk by disk.
//
// A disk whose partition map was recognised is not listed itself: the
// scanner drops it and clears its partitions' parent. Text lines are
// "id N parent N|- offset N size N block_size N type S name S
// content_type S partition_table yes|no" under a "disk N: PATH (N bytes)"
// line, with strings quoted as in JSON and "-" for none. The JSON form is
// one array of objects with the keys "disk", "id", "parent", "offset",
// "size", "block_size", "type", "name", "content_type" and
// "is_partition_table" (null for no parent or string).

#include "partitions_command.h"

#include <stdio.h>
#include <string.h>

#include <boot/heap.h>
#include <boot/partitions.h>
#include <boot/platform.h>

#include "host_output.h"
#include "host_platform.h"
#include "json_output.h"
#include "process.h"

namespace {

void
append_text_string(JsonText& text, const char* string)
{
	if (string == NULL)
		text.Append("-");
	else
		text.AppendString(string);
}


void
append_text_line(JsonText& text, boot::Partition* partition)
{
	char numbers[160];
	snprintf(numbers, sizeof(numbers), "  id %d parent ", (int)partition->id);
	text.Append(numbers);
	if (partition->Parent() != NULL)
		text.AppendInteger(partition->Parent()->id);
	else
		text.Append("-");
	snprintf(numbers, sizeof(numbers), " offset %lld size %lld block_size %u",
		(long long)partition->offset, (long long)partition->size,
		(unsigned)partition->block_size);
	text.Append(numbers);
	text.Append(" type ");
	append_text_string(text, partition->type);
	text.Append(" name ");
	append_text_string(text, partition->name);
	text.Append(" content_type ");
	append_text_string(text, partition->content_type);
	text.Append(" partition_table ");
	text.Append((partition->flags & kPartitionIsPartitioningSystem) != 0
		? "yes\n" : "no\n");
}


void
append_json_member(JsonText& json, const char* key, bool first = false)
{
	if (!first)
		json.Append(",\n");
	json.Indent(2);
	json.AppendString(key);
	json.Append(": ");
}


void
append_json_object(JsonText& json, int32 disk, boot::Partition* partition,
	bool first)
{
	json.Append(first ? "\n" : ",\n");
	json.Indent(1);
	json.Append("{\n");
	append_json_member(json, "disk", true);
	json.AppendInteger(disk);
	append_json_member(json, "id");
	json.AppendInteger(partition->id);
	append_json_member(json, "parent");
	if (partition->Parent() != NULL)
		json.AppendInteger(partition->Parent()->id);
	else
		json.Append("null");
	append_json_member(json, "offset");
	json.AppendInteger(partition->offset);
	append_json_member(json, "size");
	json.AppendInteger(partition->size);
	append_json_member(json, "block_size");
	json.AppendInteger(partition->block_size);
	append_json_member(json, "type");
	json.AppendString(partition->type);
	append_json_member(json, "name");
	json.AppendString(partition->name);
	append_json_member(json, "content_type");
	json.AppendString(partition->content_type);
	append_json_member(json, "is_partition_table");
	json.AppendBool((partition->flags & kPartitionIsPartitioningSystem) != 0);
	json.Append("\n");
	json.Indent(1);
	json.Append("}");
}


void
report(const char* what, status_code status)
{
	char message[256];
	snprintf(message, sizeof(message), "loader-host: partitions: %s: %s\n",
		what, strerror(status));
	host_write_string(HOST_STDERR, message);
}


// The partitions of one disk are the ones its pass appended.
status_code
scan_disk(Node* device, int32 disk, bool json, JsonText& output,
	bool* firstObject)
{
	Node* last = gPartitions.Tail();
	status_code status = add_partitions_for(device, false, disk == 0);
	if (status != STATUS_OK)
		return status;

	if (!json) {
		char name[256] = "";
		device->GetName(name, sizeof(name));
		output.Append("disk ");
		output.AppendInteger(disk);
		output.Append(": ");
		output.Append(name);
		output.Append(" (");
		output.AppendInteger(device->Size());
		output.Append(" bytes)\n");
	}
	Node* node = last != NULL ? gPartitions.GetNext(last) : gPartitions.Head();
	for (; node != NULL; node = gPartitions.GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (json) {
			append_json_object(output, disk, partition, *firstObject);
			*firstObject = false;
		} else
			append_text_line(output, partition);
	}
	return STATUS_OK;
}

}	// namespace


int
command_partitions(int argc, char** argv)
{
	bool json = argc == 2 && strcmp(argv[1], "--json") == 0;
	if (argc > 2 || (argc == 2 && !json)) {
		host_write_string(HOST_STDERR,
			"loader-host: partitions takes only --json (see --help)\n");
		return 1;
	}
	if (gHostOptions.diskCount == 0) {
		host_write_string(HOST_STDERR,
			"loader-host: partitions needs at least one --disk IMAGE\n");
		return 1;
	}

	stage2_args args = {};
	status_code status = host_set_up_disks(&args);
	if (status != STATUS_OK) {
		report("the disks cannot be set up", status);
		return 1;
	}

	JsonText output;
	bool firstObject = true;
	if (json)
		output.Append("[");
	int32 disk = 0;
	for (Node* device = gBootDevices.Head(); device != NULL;
			device = gBootDevices.GetNext(device), disk++) {
		status = scan_disk(device, disk, json, output, &firstObject);
		if (status != STATUS_OK) {
			report(gHostOptions.disks[disk], status);
			return 1;
		}
	}
	if (json)
		output.Append(firstObject ? "]\n" : "\n]\n");
	if (!output.IsComplete()) {
		report("output", STATUS_NO_MEMORY);
		return 1;
	}
	status = host_write_output(output.String(), output.Length());
	if (status != STATUS_OK) {
		report("standard output", status);
		return 1;
	}
	return 0;
}
