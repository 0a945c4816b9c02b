#ifndef KELVO_HOST_PLATFORM_H
#define KELVO_HOST_PLATFORM_H

// State of the host platform, set from the command line before main() runs.

#include <boot/stage2_args.h>
#include <system/defs.h>

#include "key_script.h"

#define HOST_EXIT_PANIC 2
#define HOST_EXIT_GIVEN_UP 3
#define HOST_EXIT_REBOOT 4

#define HOST_MAX_DISKS 32
#define HOST_DEFAULT_BLOCK_SIZE 512

struct HostOptions {
	const char* disks[HOST_MAX_DISKS];
	int32 diskCount;
	uint32 bootOptions;
	bool writable;
	int logFd;
	KeyScript keys;
	uint32 blockSize;		// of every disk image
};

extern HostOptions gHostOptions;

void host_console_init();
void host_console_restore();

// Brings up what the commands that read disks need without the boot
// sequence: the heap, the VFS and every --disk image in gBootDevices.
status_code host_set_up_disks(stage2_args* args);

#endif
