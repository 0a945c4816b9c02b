// loader-host partitions [--json]: scans the disk images as the boot-volume
// search scans the block devices (without mounting) and prints what the
// scanner keeps in gPartitions, disk by disk.
//
// A disk whose partition map was recognised is not listed itself: the
// scanner drops it and clears its partitions' parent. Text lines are
// "id N parent N|- offset N size N block_size N type S name S
// content_type S file_system S partition_table yes|no" under a "disk N:
// PATH (N bytes, block size N)" line, with strings quoted as in JSON and "-"
// for none. The JSON form is one array of objects with the keys "disk",
// "image", "disk_size", "id", "parent", "offset", "size", "block_size",
// "type", "name", "content_type", "file_system" and "is_partition_table"
// (null for no parent or string). The file system is the module whose
// identification hook rates the partition best, as mounting chooses it.

#include "partitions_command.h"

#include <stdio.h>
#include <string.h>

#include <boot/partitions.h>
#include <boot/platform.h>

#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "json_output.h"

namespace {

struct Disk {
	int32 index;
	const char* image;
	off_t size;
};


const char*
file_system_of(boot::Partition* partition)
{
	if (partition->IsPartitioningSystem())
		return NULL;
	file_system_module_info* module = partition->IdentifyFileSystem();
	return module != NULL ? module->pretty_name : NULL;
}


void
append_text_string(OutputText& text, const char* string)
{
	if (string == NULL)
		text.Append("-");
	else
		text.AppendQuoted(string);
}


void
append_disk_line(OutputText& text, const Disk& disk)
{
	char numbers[96];
	text.Append("disk ");
	text.AppendInteger(disk.index);
	text.Append(": ");
	text.Append(disk.image);
	snprintf(numbers, sizeof(numbers), " (%lld bytes, block size %u)\n",
		(long long)disk.size, (unsigned)gHostOptions.blockSize);
	text.Append(numbers);
}


void
append_text_line(OutputText& text, boot::Partition* partition)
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
	text.Append(" file_system ");
	append_text_string(text, file_system_of(partition));
	text.Append(" partition_table ");
	text.Append(partition->IsPartitioningSystem() ? "yes\n" : "no\n");
}


void
append_json_object(JsonWriter& json, const Disk& disk,
	boot::Partition* partition)
{
	json.BeginObject();
	json.Key("disk");
	json.Integer(disk.index);
	json.Key("image");
	json.String(disk.image);
	json.Key("disk_size");
	json.Integer(disk.size);
	json.Key("id");
	json.Integer(partition->id);
	json.Key("parent");
	if (partition->Parent() != NULL)
		json.Integer(partition->Parent()->id);
	else
		json.Null();
	json.Key("offset");
	json.Integer(partition->offset);
	json.Key("size");
	json.Integer(partition->size);
	json.Key("block_size");
	json.Integer(partition->block_size);
	json.Key("type");
	json.String(partition->type);
	json.Key("name");
	json.String(partition->name);
	json.Key("content_type");
	json.String(partition->content_type);
	json.Key("file_system");
	json.String(file_system_of(partition));
	json.Key("is_partition_table");
	json.Bool(partition->IsPartitioningSystem());
	json.EndObject();
}


// The partitions of one disk are the ones its pass appended.
status_code
scan_disk(Node* device, const Disk& disk, JsonWriter* json,
	OutputText& output)
{
	Node* last = gPartitions.Tail();
	status_code status = host_scan_disk("partitions", device, disk.index == 0);
	if (status != STATUS_OK)
		return status;

	if (json == NULL)
		append_disk_line(output, disk);
	Node* node = last != NULL ? gPartitions.GetNext(last) : gPartitions.Head();
	int32 count = 0;
	for (; node != NULL; node = gPartitions.GetNext(node), count++) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (json != NULL)
			append_json_object(*json, disk, partition);
		else
			append_text_line(output, partition);
	}
	if (count == 0) {
		host_report_warning("partitions", disk.image,
			"the scanner kept no partition of it");
	}
	return STATUS_OK;
}

}	// namespace


int
command_partitions(int argc, char** argv)
{
	bool json = argc == 2 && strcmp(argv[1], "--json") == 0;
	if (argc > 2 || (argc == 2 && !json)) {
		host_report_usage("partitions", "partitions takes only --json");
		return HOST_EXIT_USAGE;
	}
	if (gHostOptions.diskCount == 0) {
		host_report_usage("partitions",
			"partitions needs at least one --disk IMAGE");
		return HOST_EXIT_USAGE;
	}

	stage2_args args = {};
	status_code status = host_set_up_disks(&args);
	if (status != STATUS_OK) {
		host_report_failure("partitions", "the disks", status);
		return HOST_EXIT_FAILURE;
	}

	OutputText output;
	JsonWriter writer(output);
	if (json)
		writer.BeginArray();
	for (Node* device = gBootDevices.Head(); device != NULL;
			device = gBootDevices.GetNext(device)) {
		Disk disk = { host_disk_index(device), host_disk_image(device),
			device->Size() };
		status = scan_disk(device, disk, json ? &writer : NULL, output);
		if (status != STATUS_OK) {
			host_report_failure("partitions", disk.image, status);
			return HOST_EXIT_FAILURE;
		}
	}
	if (json) {
		writer.EndArray();
		writer.EndDocument();
	}
	return host_write_result("partitions", output.String(), output.Length(),
		output.IsComplete());
}
