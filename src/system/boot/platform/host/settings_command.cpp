// loader-host settings FILE...: reads driver-settings files the way the
// loader does and prints their parameter trees as one JSON document.
//
// The document is an array with one object per file, in argument order:
// "file" (the name as given) and either "parameters" (the tree: objects with
// "name", "values", an array of strings, and "parameters", the nested
// array) or "error" ("status", "message" and, where the text does not
// parse, "line"). "-" is standard input.

#include "settings_command.h"

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <boot/driver_settings.h>
#include <boot/driver_settings_parser.h>
#include <boot/heap.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "json_output.h"
#include "process.h"
#include "status_names.h"

namespace {

// What loading one file gave.
struct Loaded {
	void* handle;
	status_code status;
	int32 line;			// of a parse failure, or 0
};


void
write_parameters(JsonWriter& json, const driver_parameter* parameters,
	int32 count)
{
	json.BeginArray();
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		json.BeginObject();
		json.Key("name");
		json.String(parameter.name);
		json.Key("values");
		json.BeginArray(JsonWriter::kOneLine);
		for (int32 j = 0; j < parameter.value_count; j++)
			json.String(parameter.values[j]);
		json.EndArray();
		json.Key("parameters");
		write_parameters(json, parameter.parameters, parameter.parameter_count);
		json.EndObject();
	}
	json.EndArray();
}


// Standard input, which may be a pipe, is read whole into a node, so that
// it is loaded as a file is; more than a settings file may hold is cut one
// byte beyond that, which the loader refuses as too large. The node does
// not own the data; the caller frees it after the node.
Node*
read_standard_input(uint8** _data)
{
	const size_t kMost = MAX_DRIVER_SETTINGS_FILE_SIZE + 1;
	uint8* data = (uint8*)malloc(kMost);
	*_data = data;
	if (data == NULL)
		return NULL;
	size_t size = 0;
	while (size < kMost) {
		ssize_t bytesRead = host_read(HOST_STDIN, data + size, kMost - size);
		if (bytesRead <= 0)
			break;
		size += bytesRead;
	}
	return new(std::nothrow) MemoryDisk(data, size, "-");
}


status_code
open_settings(const char* path, Node** _node, uint8** _data)
{
	*_data = NULL;
	if (strcmp(path, "-") == 0) {
		*_node = read_standard_input(_data);
		return *_node != NULL ? STATUS_OK : STATUS_NO_MEMORY;
	}
	HostFileNode* node;
	status_code status = host_file_open(path, false, &node);
	*_node = node;
	return status;
}


// The line of a text the loader did not parse, found by parsing a copy
// again: the loader's load tells only why it failed. 0 when the text was
// not what failed.
int32
failure_line(Node* node)
{
	off_t size = node->Size();
	if (size < 1 || size > MAX_DRIVER_SETTINGS_FILE_SIZE)
		return 0;
	char* text = (char*)malloc(2 * (size + 1));
	if (text == NULL)
		return 0;
	char* copy = text + size + 1;
	int32 line = 0;
	if (node->ReadAt(NULL, 0, text, size) == size) {
		text[size] = '\0';
		memcpy(copy, text, size + 1);
		driver_settings settings;
		size_t offset;
		if (parse_driver_settings_text(copy, &settings, &offset) != STATUS_OK)
			line = driver_settings_line_of(text, offset);
		else
			free_driver_parameters(settings.parameters,
				settings.parameter_count);
	}
	free(text);
	return line;
}


// Opens the file as a node and reads it through a loader descriptor.
Loaded
load_settings(const char* path)
{
	Loaded loaded = { NULL, STATUS_OK, 0 };
	Node* node;
	uint8* data;
	loaded.status = open_settings(path, &node, &data);
	if (loaded.status != STATUS_OK) {
		free(data);
		return loaded;
	}
	int fd = open_node(node, O_RDONLY);
	if (fd < 0)
		loaded.status = fd;
	else {
		loaded.status = load_driver_settings_file_with_status(fd,
			&loaded.handle);
		close(fd);
		if (loaded.status != STATUS_OK)
			loaded.line = failure_line(node);
	}
	node->Release();
	free(data);
	return loaded;
}


void
write_error(JsonWriter& json, const char* path, const Loaded& loaded)
{
	json.Key("error");
	json.BeginObject(JsonWriter::kOneLine);
	json.Key("status");
	const char* name = host_status_name(loaded.status);
	if (name != NULL)
		json.String(name);
	else
		json.Integer(loaded.status);
	json.Key("message");
	json.String(strerror(loaded.status));
	char detail[32] = "";
	if (loaded.line > 0) {
		json.Key("line");
		json.Integer(loaded.line);
		snprintf(detail, sizeof(detail), " (line %d)", (int)loaded.line);
	}
	json.EndObject();
	host_report_failure("settings", path, loaded.status, detail);
}


// Whether the file gave its tree.
bool
write_settings(JsonWriter& json, const char* path)
{
	Loaded loaded = load_settings(path);
	json.BeginObject();
	json.Key("file");
	json.String(path);
	if (loaded.status == STATUS_OK) {
		const driver_settings* settings = get_driver_settings(loaded.handle);
		json.Key("parameters");
		write_parameters(json, settings->parameters,
			settings->parameter_count);
		unload_driver_settings(loaded.handle);
	} else
		write_error(json, path, loaded);
	json.EndObject();
	return loaded.status == STATUS_OK;
}

}	// namespace


int
command_settings(int argc, char** argv)
{
	if (argc < 2) {
		host_report_usage("settings",
			"settings needs at least one FILE (- for standard input)");
		return HOST_EXIT_USAGE;
	}
	stage2_args args = {};
	status_code status = heap_init(&args);
	if (status != STATUS_OK) {
		host_report_failure("settings", "heap", status);
		return HOST_EXIT_FAILURE;
	}

	OutputText output;
	JsonWriter json(output);
	bool failed = false;
	json.BeginArray();
	for (int i = 1; i < argc; i++)
		failed |= !write_settings(json, argv[i]);
	json.EndArray();
	json.EndDocument();
	int exitStatus = host_write_result("settings", output.String(),
		output.Length(), output.IsComplete());
	if (exitStatus != HOST_EXIT_SUCCESS)
		return exitStatus;
	return failed ? HOST_EXIT_FAILURE : HOST_EXIT_SUCCESS;
}
