// mkkpkg: writes a package file from a directory tree.

#include <cstdio>

#include "command_line.h"
#include "package_build.h"
#include "source_tree.h"

// exit status: 1 the package was refused or could not be written, 2 the
// command line was not understood
static const int kExitRefused = 1;
static const int kExitUsage = 2;


int
main(int argc, char** argv)
{
	CommandLine commandLine;
	Error error;
	if (!command_line_parse(argc, argv, commandLine, error)) {
		fprintf(stderr, "mkkpkg: %s\n", error.Message().c_str());
		command_line_print_usage(stderr);
		return kExitUsage;
	}
	if (commandLine.fVersion) {
		command_line_print_version(stdout);
		return 0;
	}
	if (commandLine.fHelp) {
		command_line_print_usage(stdout);
		return 0;
	}

	SourceEntry root;
	if (!source_tree_read(commandLine.fSource, root, error)
		|| !package_build(root, commandLine.fInfo, commandLine.fCompression,
			commandLine.fTarget, error)) {
		fprintf(stderr, "mkkpkg: %s\n", error.Message().c_str());
		return kExitRefused;
	}
	return 0;
}
