// loader-host's messages on standard error.

#include "host_messages.h"

#include <stdio.h>
#include <string.h>

#include "process.h"
#include "status_names.h"

namespace {

// Puts loader-host's messages together from string pieces and writes each as a line on standard
// error. The reporting functions gather their pieces in an array, and write_line joins them,
// adding the newline itself.
const size_t kLineSize = 2048;


// Writes the parts as one line: in one write when they fit the buffer,
// otherwise part by part, so that nothing is ever cut.
void
write_line(const char* const* parts, size_t count)
{
	char line[kLineSize];
	size_t length = 0;
	for (size_t i = 0; i < count; i++) {
		size_t partLength = strlen(parts[i]);
		if (length + partLength + 1 >= sizeof(line)) {
			// Nothing has been written yet, so starting again from the first part repeats nothing.
			for (size_t j = 0; j < count; j++)
				host_write_string(HOST_STDERR, parts[j]);
			host_write_string(HOST_STDERR, "\n");
			return;
		}
		memcpy(line + length, parts[i], partLength);
		length += partLength;
	}
	line[length++] = '\n';
	host_write_all(HOST_STDERR, line, length);
}

}	// namespace


void
host_report_failure(const char* what, const char* subject,
	status_code status, const char* detail)
{
	const char* name = host_status_name(status);
	char number[16];
	if (name == NULL) {
		// A status without a name is shown as 0x and eight digits: -1 would read 0xffffffff.
		snprintf(number, sizeof(number), "%#010x", (unsigned)status);
		name = number;
	}
	// An empty subject also drops its separator, so the line does not read "WHAT: : NAME".
	const char* parts[] = { "loader-host: ", what, ": ", subject,
		subject[0] != '\0' ? ": " : "", name, ": ", strerror(status), detail };
	write_line(parts, sizeof(parts) / sizeof(parts[0]));
}


void
host_report_failure(const char* what, status_code status, const char* detail)
{
	host_report_failure(what, "", status, detail);
}


void
host_report_warning(const char* what, const char* subject, const char* text)
{
	const char* parts[] = { "loader-host: ", what, ": ", subject, ": ", text };
	write_line(parts, sizeof(parts) / sizeof(parts[0]));
}


void
host_report_usage_parts(const char* command, const char* const* parts,
	size_t count)
{
	const size_t kMaxParts = 16;
	const char* line[kMaxParts + 3] = { "loader-host: " };
	size_t length = 1;
	for (size_t i = 0; i < count && i < kMaxParts; i++)
		line[length++] = parts[i];
	// The space before the command belongs to this piece, so both forms end cleanly: "(see
	// loader-host scan --help)" or "(see loader-host --help)".
	line[length++] = command != NULL ? " (see loader-host " : " (see loader-host";
	line[length++] = command != NULL ? command : "";
	line[length++] = " --help)";
	write_line(line, length);
}
