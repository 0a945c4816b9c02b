#ifndef KELVO_FUZZ_TARGET_H
#define KELVO_FUZZ_TARGET_H

// A fuzz target is one program per input format: fuzz_main reads the input
// (the file named by the one argument) into a block of its exact size on the fenced heap, so that reading one byte past it
// faults, and hands it to the target's FuzzOneInput. The target returns
// normally for every input, accepted or refused; a crash, a trap on
// undefined behaviour or a hang is a finding.

#include <system/defs.h>

void FuzzOneInput(const uint8* data, size_t size);

// Serves afl-fuzz when the program runs under it (see afl_runtime.cpp).
void fuzz_start_fork_server(char** environment);

#endif
