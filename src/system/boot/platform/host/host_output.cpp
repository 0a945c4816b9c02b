// loader-host's output, with the first failure of each stream kept.

#include "host_output.h"

#include <string.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_platform.h"
#include "process.h"

namespace {

status_code sOutputStatus = STATUS_OK;
status_code sLogStatus = STATUS_OK;


status_code
write_kept(int fd, const void* data, size_t size, status_code& kept)
{
	if (kept != STATUS_OK)
		return kept;
	int error = host_write_all(fd, data, size);
	if (error < 0)
		kept = host_error_to_status(error);
	return kept;
}


}	// namespace


status_code
host_write_output(const void* data, size_t size)
{
	return write_kept(HOST_STDOUT, data, size, sOutputStatus);
}


status_code
host_write_output(const char* text)
{
	return host_write_output(text, strlen(text));
}


int
host_write_result(const char* command, const char* text, size_t length,
	bool complete)
{
	if (!complete) {
		host_report_failure(command, "output", STATUS_NO_MEMORY);
		return HOST_EXIT_FAILURE;
	}
	status_code status = host_write_output(text, length);
	if (status != STATUS_OK) {
		host_report_failure(command, "standard output", status);
		return HOST_EXIT_FAILURE;
	}
	return HOST_EXIT_SUCCESS;
}


status_code
host_output_status()
{
	return sOutputStatus;
}


void
host_write_log_copy(const char* text, size_t length)
{
	if (gHostOptions.logFd >= 0)
		write_kept(gHostOptions.logFd, text, length, sLogStatus);
}


// Commands report their own output failures, so the loss of standard
// output needs a message only where it would otherwise go unnoticed; the
// log copy's loss is reported in any case.
int
host_exit_status(int status)
{
	if (sLogStatus != STATUS_OK) {
		host_report_failure("--log", sLogStatus);
		if (status == 0)
			status = HOST_EXIT_FAILURE;
	}
	if (status == 0 && sOutputStatus != STATUS_OK) {
		host_report_failure("standard output", sOutputStatus);
		status = HOST_EXIT_FAILURE;
	}
	return status;
}
