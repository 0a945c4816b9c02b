// mkbfs: builds a BFS volume from a directory tree.

#include "command_line.h"
#include "image_build.h"
#include "tool.h"


static bool
build(const SourceEntry& root, const CommandLine& commandLine, Error& error)
{
	return image_build(root, commandLine.fVolume, commandLine.fTarget, error);
}


int
main(int argc, char** argv)
{
	return tool_main<CommandLine>({"mkbfs", command_line_parse,
		command_line_print_usage, build}, argc, argv);
}
