// loader-host settings FILE...: reads driver-settings files the way the
// loader does and prints their parameter trees as JSON.
//
// Each tree is an array of objects with "name", "values" (an array of
// strings) and "parameters" (the nested array), written with JsonText.

#include "settings_command.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <boot/driver_settings.h>
#include <boot/heap.h>

#include "host_file.h"
#include "host_output.h"
#include "json_output.h"
#include "process.h"
#include "status_names.h"

namespace {

void
append_parameters(JsonText& json, const driver_parameter* parameters,
	int32 count, int32 level)
{
	if (count == 0) {
		json.Append("[]");
		return;
	}
	json.Append("[\n");
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		json.Indent(level + 1);
		json.Append("{\n");
		json.Indent(level + 2);
		json.Append("\"name\": ");
		json.AppendString(parameter.name);
		json.Append(",\n");
		json.Indent(level + 2);
		json.Append("\"values\": [");
		for (int32 j = 0; j < parameter.value_count; j++) {
			if (j > 0)
				json.Append(", ");
			json.AppendString(parameter.values[j]);
		}
		json.Append("],\n");
		json.Indent(level + 2);
		json.Append("\"parameters\": ");
		append_parameters(json, parameter.parameters,
			parameter.parameter_count, level + 2);
		json.Append("\n");
		json.Indent(level + 1);
		json.Append(i + 1 < count ? "},\n" : "}\n");
	}
	json.Indent(level);
	json.Append("]");
}


// Opens the host file as a node and reads it through a loader descriptor.
status_code
load_settings(const char* path, void** _handle)
{
	HostFileNode* node;
	status_code status = host_file_open(path, false, &node);
	if (status != STATUS_OK)
		return status;
	int fd = open_node(node, O_RDONLY);
	node->Release();
	if (fd < 0)
		return fd;
	status = load_driver_settings_file_with_status(fd, _handle);
	close(fd);
	return status;
}


status_code
print_settings(const char* path)
{
	void* handle = NULL;
	status_code status = load_settings(path, &handle);
	if (status != STATUS_OK)
		return status;

	const driver_settings* settings = get_driver_settings(handle);
	JsonText json;
	append_parameters(json, settings->parameters, settings->parameter_count, 0);
	json.Append("\n");
	unload_driver_settings(handle);
	if (!json.IsComplete())
		return STATUS_NO_MEMORY;
	return host_write_output(json.String(), json.Length());
}

}	// namespace


int
command_settings(int argc, char** argv)
{
	if (argc < 2) {
		host_write_string(HOST_STDERR,
			"loader-host: settings needs at least one FILE (see --help)\n");
		return 1;
	}
	stage2_args args = {};
	status_code status = heap_init(&args);
	if (status != STATUS_OK) {
		host_report_failure("heap", status);
		return 1;
	}

	int failures = 0;
	for (int i = 1; i < argc; i++) {
		status = print_settings(argv[i]);
		if (host_output_status() != STATUS_OK) {
			host_report_failure("standard output", host_output_status());
			return 1;
		}
		if (status != STATUS_OK) {
			host_report_failure(argv[i], status);
			failures++;
		}
	}
	return failures == 0 ? 0 : 1;
}
