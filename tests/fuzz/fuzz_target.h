#ifndef KELVO_FUZZ_TARGET_H
#define KELVO_FUZZ_TARGET_H

// A fuzz target is one program per input format: its entry (fuzz_main
// under afl-fuzz, replay_main in the tests) reads each input file into a
// block of its exact size on the fenced heap, so that reading one byte past
// it faults, and hands it to the target's FuzzOneInput. The target returns
// normally for every input, accepted or refused; a crash, a trap on
// undefined behaviour or a hang is a finding.

#include <system/defs.h>

void FuzzOneInput(const uint8* data, size_t size);

// Sets up the loader's heap and VFS; exits when they cannot be had.
void fuzz_init();
// Runs FuzzOneInput on the file's bytes: 0, or 1 when the file cannot be
// read.
int fuzz_run_file(const char* path);

// Serves afl-fuzz when the program runs under it (see afl_runtime.cpp).
void fuzz_start_fork_server(char** environment);

#endif
