// The entry of the fuzz targets in the tests: replays every input file
// named on the command line, each in a child process of its own, so that a
// crash, a trap or a hang names its input and the other inputs still run.

#include <stdio.h>

#include <host/process.h>

#include "fuzz_target.h"

namespace {

// far beyond what any input takes; a run this long is a hang
const unsigned kRunSeconds = 20;
// host_wait's code for a child ended by a signal
const int kSignalBase = 128;
// SIGALRM, sent by the alarm above
const int kAlarmSignal = 14;


// The child's exit code, or -1 when it could not be started.
int
replay(const char* path)
{
	int pid = host_fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		host_alarm(kRunSeconds);
		host_exit(fuzz_run_file(path));
	}
	int exitCode = -1;
	if (host_wait(pid, &exitCode) < 0)
		return -1;
	return exitCode;
}


// The loader's stdio goes to its console; the replay's lines go to the
// process's own descriptors.
void
report(const char* path, int exitCode)
{
	char line[512];
	if (exitCode < 0)
		snprintf(line, sizeof(line), "replay: %s: cannot start a run\n", path);
	else if (exitCode == kSignalBase + kAlarmSignal)
		snprintf(line, sizeof(line), "replay: %s: hangs (over %u s)\n", path,
			kRunSeconds);
	else if (exitCode > kSignalBase)
		snprintf(line, sizeof(line), "replay: %s: crashes (signal %d)\n", path,
			exitCode - kSignalBase);
	else
		snprintf(line, sizeof(line), "replay: %s: fails (exit %d)\n", path,
			exitCode);
	host_write_string(HOST_STDERR, line);
}

}	// namespace


int
host_main(int argc, char** argv)
{
	if (argc < 2) {
		host_write_string(HOST_STDERR, "usage: replay_TARGET INPUT...\n");
		return 64;
	}
	fuzz_init();
	int failed = 0;
	for (int i = 1; i < argc; i++) {
		int exitCode = replay(argv[i]);
		if (exitCode != 0) {
			report(argv[i], exitCode);
			failed++;
		}
	}
	char summary[64];
	snprintf(summary, sizeof(summary), "%d passed, %d failed\n",
		argc - 1 - failed, failed);
	host_write_string(HOST_STDOUT, summary);
	return failed > 0 ? 1 : 0;
}
