// The entry of every fuzz target under afl-fuzz: one input per process
// (afl-fuzz forks the process once it is set up, see afl_runtime.cpp).

#include <host/process.h>

#include "fuzz_target.h"


int
host_main(int argc, char** argv)
{
	fuzz_init();
	fuzz_start_fork_server(argv + argc + 1);

	if (argc != 2) {
		host_write_string(HOST_STDERR, "usage: fuzz_TARGET INPUT\n");
		return 64;
	}
	return fuzz_run_file(argv[1]);
}
