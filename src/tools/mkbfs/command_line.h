#ifndef MKBFS_COMMAND_LINE_H
#define MKBFS_COMMAND_LINE_H

// mkbfs [--block-size 1024|2048|4096|8192] [--name NAME] [--size BYTES]
//       [--fragment] [--partition-offset BYTES | --partition N]
//       SOURCE_DIR IMAGE

#include <cstdio>
#include <string>

#include "error.h"
#include "image_build.h"
#include "tool.h"
#include "volume_plan.h"

struct CommandLine : ToolRequests {
	VolumeOptions fVolume;
	ImageTarget fTarget;
	std::string fSource;
};

// Parses the arguments; the values of the options are checked when the
// volume is planned.
bool command_line_parse(int argc, const char* const* argv,
	CommandLine& commandLine, Error& error);
void command_line_print_usage(FILE* stream);

// A byte count: decimal digits, optionally followed by K, M or G (units of
// 1024, 1024^2, 1024^3).
bool command_line_parse_bytes(const std::string& text, int64_t& value);

#endif
