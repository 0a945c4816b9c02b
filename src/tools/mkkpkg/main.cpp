// mkkpkg: writes a package file from a directory tree.

#include "command_line.h"
#include "package_build.h"
#include "tool.h"


static bool
build(const SourceEntry& root, const CommandLine& commandLine, Error& error)
{
	return package_build(root, commandLine.fInfo, commandLine.fCompression,
		commandLine.fTarget, error);
}


int
main(int argc, char** argv)
{
	return tool_main<CommandLine>({"mkkpkg", command_line_parse,
		command_line_print_usage, build}, argc, argv);
}
