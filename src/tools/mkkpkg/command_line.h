#ifndef MKKPKG_COMMAND_LINE_H
#define MKKPKG_COMMAND_LINE_H

// mkkpkg [--compression none|zlib|zstd] [--level N] --name NAME
//        --version VERSION [--summary TEXT] [--architecture ARCH]
//        [--attribute NAME=VALUE]... SOURCE_DIR OUT.kpkg

#include <cstdio>
#include <string>

#include "chunk_compressor.h"
#include "error.h"
#include "package_info.h"
#include "tool.h"

struct CommandLine : ToolRequests {
	CompressionChoice fCompression;
	PackageInfo fInfo;
	std::string fSource;
	std::string fTarget;
};

// Understands the arguments; what the values mean is checked when the
// package is built.
bool command_line_parse(int argc, const char* const* argv,
	CommandLine& commandLine, Error& error);
void command_line_print_usage(FILE* stream);

#endif
