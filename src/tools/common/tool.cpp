// The frame of the tools' main().

#include "tool.h"

#include <cerrno>
#include <cstring>

#include "revision_tag.h"

// exit status: 1 the output was refused or could not be written, 2 the
// command line was not understood
static const int kExitRefused = 1;
static const int kExitUsage = 2;


// Writes an answer to standard output; a full disk or a closed pipe must
// not pass for success.
static int
flush_answer(const char* name)
{
	if (fflush(stdout) != 0 || ferror(stdout)) {
		fprintf(stderr, "%s: standard output: %s\n", name, strerror(errno));
		return kExitRefused;
	}
	return 0;
}


int
tool_answer_command_line(const char* name, bool parsed,
	const ToolRequests& requests, void (*printUsage)(FILE* stream),
	const Error& error)
{
	if (!parsed) {
		fprintf(stderr, "%s: %s\n", name, error.Message().c_str());
		printUsage(stderr);
		return kExitUsage;
	}
	if (requests.fVersion) {
		printf("%s (Kelvo boot loader) %s\n", name, KELVO_REVISION);
		return flush_answer(name);
	}
	if (requests.fHelp) {
		printUsage(stdout);
		return flush_answer(name);
	}
	return -1;
}


int
tool_exit_status(const char* name, bool built, const Error& error)
{
	if (built)
		return 0;
	fprintf(stderr, "%s: %s\n", name, error.Message().c_str());
	return kExitRefused;
}
