// mkbfs: builds a BFS volume from a directory tree.

#include <cstdio>

#include "command_line.h"
#include "image_build.h"
#include "source_tree.h"

// exit status: 1 the volume was refused or could not be written, 2 the
// command line was not understood
static const int kExitRefused = 1;
static const int kExitUsage = 2;


int
main(int argc, char** argv)
{
	CommandLine commandLine;
	Error error;
	if (!command_line_parse(argc, argv, commandLine, error)) {
		fprintf(stderr, "mkbfs: %s\n", error.Message().c_str());
		command_line_print_usage(stderr);
		return kExitUsage;
	}
	if (commandLine.fVersion) {
		command_line_print_version(stdout);
		return 0;
	}
	if (commandLine.fHelp) {
		command_line_print_usage(stdout);
		// a full disk or a closed pipe must not pass for success
		if (fflush(stdout) != 0 || ferror(stdout)) {
			perror("mkbfs: standard output");
			return kExitRefused;
		}
		return 0;
	}

	SourceNode root;
	if (!source_tree_read(commandLine.fSource, root, error)
		|| !image_build(root, commandLine.fVolume, commandLine.fTarget,
			error)) {
		fprintf(stderr, "mkbfs: %s\n", error.Message().c_str());
		return kExitRefused;
	}
	return 0;
}
