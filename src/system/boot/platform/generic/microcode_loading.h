#ifndef KELVO_GENERIC_MICROCODE_LOADING_H
#define KELVO_GENERIC_MICROCODE_LOADING_H

// The processor's microcode update, read from the boot volume into
// kernel-arguments memory so that the kernel can apply it early.

#include <system/defs.h>

class BootVolume;

#define MICROCODE_PATH_SIZE 128

// The processor as CPUID leaves 0 and 1 describe it.
struct processor_identity {
	char vendor[13];
	uint32 signature;
};

void processor_identity_read(processor_identity& identity);

// The update file of the processor, relative to the volume's root: false
// for a vendor that has none.
bool microcode_path(const processor_identity& identity,
	char path[MICROCODE_PATH_SIZE]);

// Sets gKernelArgs.microcode and microcode_size from the file of the
// running processor; a missing or unreadable file is logged and leaves
// both as they are.
status_code microcode_load(BootVolume& volume);

#endif
