#ifndef KELVO_BOOT_STAGE2_ARGS_H
#define KELVO_BOOT_STAGE2_ARGS_H

#include <system/defs.h>

// What the platform entry hands to main(). The EFI entry zero-fills it.
struct stage2_args {
	uint64 heap_size;
	const char** arguments;
	int32 arguments_count;
};

#endif
