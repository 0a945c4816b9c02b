#ifndef KELVO_HOST_PLATFORM_H
#define KELVO_HOST_PLATFORM_H

// State of the host platform, set from the command line before main() runs.

#include <boot/stage2_args.h>
#include <system/defs.h>

#include "key_script.h"

// exit statuses
#define HOST_EXIT_SUCCESS 0
#define HOST_EXIT_FAILURE 1
#define HOST_EXIT_PANIC 2
#define HOST_EXIT_GIVEN_UP 3
#define HOST_EXIT_REBOOT 4
// the command line is not understood, as sysexits' EX_USAGE
#define HOST_EXIT_USAGE 64

#define HOST_MAX_DISKS 32
#define HOST_DEFAULT_BLOCK_SIZE 512

// What --screen and --screen-final ask for: the console's character grid
// on standard output, after every key or once at the end.
enum host_screen_output {
	HOST_SCREEN_NONE,
	HOST_SCREEN_EVERY_KEY,
	HOST_SCREEN_FINAL
};

struct HostOptions {
	const char* disks[HOST_MAX_DISKS];		// image paths as given
	int32 diskCount;
	uint32 bootOptions;
	bool writable;
	int logFd;
	KeyScript keys;
	uint32 blockSize;		// of every disk image
	host_screen_output screenOutput;
	int32 screenWidth;		// 0: the terminal's, or 80 by 25
	int32 screenHeight;
};

extern HostOptions gHostOptions;

void host_console_init();
// Restores the terminal and shows the final screen (--screen,
// --screen-final); every way out of the process calls it.
void host_console_restore();

class Node;

// Brings up what the commands that read disks need without the boot
// sequence: the heap and the VFS; host_set_up_disks also puts every --disk
// image in gBootDevices.
status_code host_set_up_loader(stage2_args* args);
status_code host_set_up_disks(stage2_args* args);

// The command-line index and the image path (whole) of a disk of
// gBootDevices; -1 and null for another node.
int32 host_disk_index(Node* device);
const char* host_disk_image(Node* device);

// Scans a disk of gBootDevices as the boot-volume search does, with its
// maps read in --block-size blocks, without mounting; what the scanner drops
// or leaves unsearched is said on standard error for the command.
status_code host_scan_disk(const char* command, Node* device,
	bool isBootDevice);

// While a command is set, the scanner's diagnostics (its "partitions: "
// lines: partitions dropped, repeated or not mounted, maps not searched)
// also go to standard error, as warnings of the command about the image of
// the partition they name; null ends that.
void host_forward_scanner_warnings(const char* command);

// The image path of the disk a partition the scanner holds lies on, or
// null.
const char* host_partition_image(int32 id);

#endif
