// loader-host settings FILE...: reads driver-settings files the way the
// loader does and prints their parameter trees as JSON.
//
// Each tree is an array of objects with "name", "values" (an array of
// strings) and "parameters" (the nested array). Strings are escaped for
// quotes, backslashes and control characters; valid UTF-8 passes through
// unchanged, and every byte that is not part of a valid UTF-8 sequence is
// written as \u00XX with its value, so the output is always valid JSON.

#include "settings_command.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <boot/driver_settings.h>
#include <boot/heap.h>
#include <boot/string_buffer.h>

#include "host_file.h"
#include "process.h"
#include "status_names.h"

namespace {

// Output text whose appends remember a failure instead of reporting each.
class JsonText {
public:
	JsonText() : fComplete(true) {}

	void Append(const char* text) { fComplete &= fText.Append(text); }
	void Append(const char* text, size_t length)
		{ fComplete &= fText.Append(text, length); }
	void Indent(int32 level)
	{
		for (int32 i = 0; i < level; i++)
			Append("  ");
	}

	void AppendString(const char* text);
	void AppendParameters(const driver_parameter* parameters, int32 count,
		int32 level);

	bool IsComplete() const { return fComplete; }
	const char* String() const { return fText.String(); }
	size_t Length() const { return fText.Length(); }

private:
	StringBuffer fText;
	bool fComplete;
};


bool
is_continuation(uint8 byte, uint8 low = 0x80, uint8 high = 0xbf)
{
	return byte >= low && byte <= high;
}


// The length of the valid UTF-8 sequence of two to four bytes at text, or
// 0: overlong forms, surrogates and values beyond U+10FFFF are not valid.
size_t
utf8_sequence_length(const uint8* text)
{
	uint8 lead = text[0];
	if (lead >= 0xc2 && lead <= 0xdf)
		return is_continuation(text[1]) ? 2 : 0;
	if (lead >= 0xe0 && lead <= 0xef) {
		uint8 low = lead == 0xe0 ? 0xa0 : 0x80;
		uint8 high = lead == 0xed ? 0x9f : 0xbf;
		return is_continuation(text[1], low, high) && is_continuation(text[2])
			? 3 : 0;
	}
	if (lead >= 0xf0 && lead <= 0xf4) {
		uint8 low = lead == 0xf0 ? 0x90 : 0x80;
		uint8 high = lead == 0xf4 ? 0x8f : 0xbf;
		return is_continuation(text[1], low, high) && is_continuation(text[2])
			&& is_continuation(text[3]) ? 4 : 0;
	}
	return 0;
}


const char*
short_escape(uint8 c)
{
	switch (c) {
		case '"':
			return "\\\"";
		case '\\':
			return "\\\\";
		case '\b':
			return "\\b";
		case '\f':
			return "\\f";
		case '\n':
			return "\\n";
		case '\r':
			return "\\r";
		case '\t':
			return "\\t";
	}
	return NULL;
}


void
JsonText::AppendString(const char* text)
{
	Append("\"");
	const uint8* pos = (const uint8*)text;
	while (*pos != '\0') {
		size_t sequence = utf8_sequence_length(pos);
		if (sequence > 0) {
			Append((const char*)pos, sequence);
			pos += sequence;
			continue;
		}
		uint8 c = *pos++;
		if (const char* escape = short_escape(c))
			Append(escape);
		else if (c < 0x20 || c >= 0x7f) {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\u%04x", c);
			Append(escape);
		} else
			Append((const char*)&c, 1);
	}
	Append("\"");
}


void
JsonText::AppendParameters(const driver_parameter* parameters, int32 count,
	int32 level)
{
	if (count == 0) {
		Append("[]");
		return;
	}
	Append("[\n");
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		Indent(level + 1);
		Append("{\n");
		Indent(level + 2);
		Append("\"name\": ");
		AppendString(parameter.name);
		Append(",\n");
		Indent(level + 2);
		Append("\"values\": [");
		for (int32 j = 0; j < parameter.value_count; j++) {
			if (j > 0)
				Append(", ");
			AppendString(parameter.values[j]);
		}
		Append("],\n");
		Indent(level + 2);
		Append("\"parameters\": ");
		AppendParameters(parameter.parameters, parameter.parameter_count,
			level + 2);
		Append("\n");
		Indent(level + 1);
		Append(i + 1 < count ? "},\n" : "}\n");
	}
	Indent(level);
	Append("]");
}


void
report_failure(const char* path, status_code status)
{
	const char* name = host_status_name(status);
	char number[16];
	if (name == NULL) {
		snprintf(number, sizeof(number), "%#010x", (unsigned)status);
		name = number;
	}
	char message[512];
	snprintf(message, sizeof(message), "loader-host: %s: %s: %s\n", path, name,
		strerror(status));
	host_write_string(HOST_STDERR, message);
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
	json.AppendParameters(settings->parameters, settings->parameter_count, 0);
	json.Append("\n");
	unload_driver_settings(handle);
	if (!json.IsComplete())
		return STATUS_NO_MEMORY;
	host_write_all(HOST_STDOUT, json.String(), json.Length());
	return STATUS_OK;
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
		report_failure("heap", status);
		return 1;
	}

	int failures = 0;
	for (int i = 1; i < argc; i++) {
		status = print_settings(argv[i]);
		if (status != STATUS_OK) {
			report_failure(argv[i], status);
			failures++;
		}
	}
	return failures == 0 ? 0 : 1;
}
