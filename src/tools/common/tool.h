#ifndef TOOL_TOOL_H
#define TOOL_TOOL_H

// What every tool's main() does around its own work: understand the
// command line, answer --help and --version, read the source tree, and
// turn a refusal into the line "TOOL: SUBJECT: REASON" and an exit status.

#include <cstdio>

#include "error.h"
#include "source_tree.h"

// The requests every tool's command line may make instead of its work.
struct ToolRequests {
	bool fHelp = false;
	bool fVersion = false;
};

// A tool whose CommandLine derives from ToolRequests and names the source
// directory in fSource.
template<typename CommandLine>
struct ToolDescription {
	// prefixes every message and the version line
	const char* fName;
	bool (*fParse)(int argc, const char* const* argv,
		CommandLine& commandLine, Error& error);
	void (*fPrintUsage)(FILE* stream);
	// the tool's work, from the tree read
	bool (*fBuild)(const SourceEntry& root, const CommandLine& commandLine,
		Error& error);
};

// The exit status when the command line alone decides it (0 after --help
// or --version, 1 when that answer cannot be written, 2 when the command
// line was not understood), -1 when the work is to be done.
int tool_answer_command_line(const char* name, bool parsed,
	const ToolRequests& requests, void (*printUsage)(FILE* stream),
	const Error& error);
// 0, or 1 after the refusal is reported.
int tool_exit_status(const char* name, bool built, const Error& error);


template<typename CommandLine>
int
tool_main(const ToolDescription<CommandLine>& tool, int argc,
	const char* const* argv)
{
	CommandLine commandLine;
	Error error;
	bool parsed = tool.fParse(argc, argv, commandLine, error);
	int status = tool_answer_command_line(tool.fName, parsed, commandLine,
		tool.fPrintUsage, error);
	if (status >= 0)
		return status;

	SourceEntry root;
	bool built = source_tree_read(commandLine.fSource, root, error)
		&& tool.fBuild(root, commandLine, error);
	return tool_exit_status(tool.fName, built, error);
}

#endif
