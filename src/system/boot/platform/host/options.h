#ifndef KELVO_HOST_OPTIONS_H
#define KELVO_HOST_OPTIONS_H

#include <system/defs.h>

enum HostOptionsResult {
	kOptionsParsed,
	kOptionsHelp,		// --help or -h
	kOptionsVersion,	// --version
	kOptionsFailed		// reported; *failureStatus holds the exit status
};

// Parses the options before the command into gHostOptions; each option that
// takes a value is given as "--option VALUE" or "--option=VALUE".
// *firstArgument receives the index of the first argument after them (the
// command). A bad command line is reported (exit status HOST_EXIT_USAGE), as
// is an image or log file that cannot be used (HOST_EXIT_FAILURE).
HostOptionsResult host_parse_options(int argc, char** argv,
	int* firstArgument, int* failureStatus);

// Whether the arguments after a command ask for its help.
bool host_asks_for_help(int argc, char** argv);

#endif
