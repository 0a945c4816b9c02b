#ifndef KELVO_HOST_OUTPUT_H
#define KELVO_HOST_OUTPUT_H

// What loader-host writes: standard output (the commands' results and the
// console) and the copy of the debug log given with --log. A write that
// fails (a full disk, or a pipe whose reader is gone while SIGPIPE is
// ignored; with SIGPIPE at its default the process ends by the signal) is
// remembered, so that the process never ends with status 0 after output
// was lost.

#include <system/defs.h>

// STATUS_OK, or the failure of this write; after a failure nothing more is
// written and every later call gives the first failure.
status_code host_write_output(const void* data, size_t size);
status_code host_write_output(const char* text);

// Writes a command's whole result, built up as text: the exit status, with
// a message for a text that ran out of memory or could not be written.
int host_write_result(const char* command, const char* text, size_t length,
	bool complete);

// The first failure of host_write_output, or STATUS_OK.
status_code host_output_status();

// The log copy, when --log asked for one; failures are kept as above.
void host_write_log_copy(const char* text, size_t length);

// The exit status for a process that would end with `status`: 1 instead of
// 0 when output or the log copy was lost, with a message on standard error
// (for standard output only then; commands report their own failures).
int host_exit_status(int status);

#endif
