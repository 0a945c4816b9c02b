// The half of the fuzzer's instrumentation that lives in the target: the
// coverage map the compiler wrapper's edge counters write to, and the fork
// server through which afl-fuzz starts each run. The wrapper's own runtime
// needs the host C library, which these freestanding programs do not link,
// so this one speaks the same protocol through raw system calls.

#include <string.h>

#include <host/process.h>

#include "fuzz_target.h"

// the map the edge counters write to (coverage_map.S)
extern "C" uint8* fuzz_coverage_map;

namespace {

// afl-fuzz's default map size, as coverage_map.S reserves it; edges
// beyond it share counters
const uint32 kMapSize = 1 << 16;
// the descriptors afl-fuzz hands its fork server
const int kControlFD = 198;
const int kStatusFD = 199;
// The hello's option bits: options present, and the map size in bits 1-23
// as size - 1. Without it afl-fuzz keeps its largest map (8 MiB) and scans
// all of it after every run, most of a run's time.
const uint32 kHelloOptions = 0x80000001;
const uint32 kHelloMapSize = 0x40000000;

const long kSysShmat = 30;
const long kSysWait4 = 61;

uint32 sNextEdge = 0;


long
system_call(long number, long a1, long a2, long a3, long a4)
{
	long result;
	register long r10 __asm__("r10") = a4;
	__asm__ volatile("syscall"
		: "=a"(result)
		: "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10)
		: "rcx", "r11", "memory");
	return result;
}


const char*
environment_value(char** environment, const char* name)
{
	size_t length = strlen(name);
	for (char** entry = environment; *entry != NULL; entry++) {
		if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
			return *entry + length + 1;
	}
	return NULL;
}


void
attach_shared_map(char** environment)
{
	const char* id = environment_value(environment, "__AFL_SHM_ID");
	if (id == NULL)
		return;
	long shmid = 0;
	for (; *id >= '0' && *id <= '9'; id++)
		shmid = shmid * 10 + (*id - '0');
	long address = system_call(kSysShmat, shmid, 0, 0, 0);
	if (address < 0 && address > -4096) {
		host_write_string(HOST_STDERR, "fuzz: cannot attach the coverage map\n");
		host_exit(1);
	}
	fuzz_coverage_map = (uint8*)address;
	// afl-fuzz counts a map with no edge at all as a broken target
	fuzz_coverage_map[0] = 1;
}

}	// namespace


extern "C" {

// Called by each instrumented object's constructor with its counters'
// indices; the edges are given the map's slots in turn, from 1 on.
void
__sanitizer_cov_trace_pc_guard_init(uint32* start, uint32* stop)
{
	if (start == stop || *start != 0)
		return;
	for (uint32* guard = start; guard < stop; guard++)
		*guard = sNextEdge++ % (kMapSize - 1) + 1;
}

}	// extern "C"


// Without afl-fuzz around, the status descriptor is not open and the
// program runs its one input. Under it, the parent stays here for good and
// forks one child per run; only children return.
void
fuzz_start_fork_server(char** environment)
{
	attach_shared_map(environment);
	// the slots in use: slot 0 and one per edge, up to the whole map
	uint32 mapSize = sNextEdge + 1 < kMapSize ? sNextEdge + 1 : kMapSize;
	uint32 hello = kHelloOptions | kHelloMapSize | ((mapSize - 1) << 1);
	if (host_write(kStatusFD, &hello, sizeof(hello)) != sizeof(hello))
		return;

	while (true) {
		uint32 command;
		if (host_read(kControlFD, &command, sizeof(command))
				!= sizeof(command)) {
			host_exit(0);
		}
		int pid = host_fork();
		if (pid < 0)
			host_exit(1);
		if (pid == 0) {
			host_close(kControlFD);
			host_close(kStatusFD);
			return;
		}
		int32 pidWord = pid;
		if (host_write(kStatusFD, &pidWord, sizeof(pidWord))
				!= sizeof(pidWord)) {
			host_exit(1);
		}
		int32 status = 0;
		if (system_call(kSysWait4, pid, (long)&status, 0, 0) < 0)
			host_exit(1);
		if (host_write(kStatusFD, &status, sizeof(status)) != sizeof(status))
			host_exit(1);
	}
}
