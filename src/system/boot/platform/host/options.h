#ifndef KELVO_HOST_OPTIONS_H
#define KELVO_HOST_OPTIONS_H

#include <system/defs.h>

// Parses the options into gHostOptions; *firstArgument receives the index of
// the first non-option argument (the command). Prints the problem and
// returns false on a bad command line.
bool host_parse_options(int argc, char** argv, int* firstArgument,
	bool* helpRequested);

#endif
