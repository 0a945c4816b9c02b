#ifndef KELVO_GENERIC_BOOT_DISK_DESCRIPTION_H
#define KELVO_GENERIC_BOOT_DISK_DESCRIPTION_H

// How the kernel finds the boot disk again: by its size and by check sums of
// five of its blocks, put into the boot-volume message.

#include <system/defs.h>

class Node;

// Sets "boot method" (0, a hard disk) and "disk identifier" in gBootVolume.
// The fifth check sum is taken of a block chosen by clock, a count of
// microseconds. A block that cannot be read sums to 0.
status_code describe_boot_disk(Node* device, int64 clock);

#endif
