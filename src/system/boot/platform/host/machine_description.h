#ifndef KELVO_HOST_MACHINE_DESCRIPTION_H
#define KELVO_HOST_MACHINE_DESCRIPTION_H

// The machine loader-host stands for, as far as the boot menus show it:
// graphics modes and processors. Without --machine it has no graphics
// modes and one processor without APIC, as a firmware that offers neither.
// The file holds one "KEY VALUE" line each, blank lines and lines starting
// with '#' aside:
//   video-mode WIDTHxHEIGHT BITS [current]   (repeatable; numbered from 0)
//   processors N                             (1 to 64)
//   ioapic|local-apic|x2apic|smep-smap yes|no

#include <generic/machine_menus.h>

struct HostMachine {
	machine_video_modes videoModes;
	machine_processors processors;
};

extern HostMachine gHostMachine;

// Reads the description from the file: HOST_EXIT_SUCCESS, or the exit
// status after the failure was reported, with the line that is wrong.
int host_machine_load(const char* path);

#endif
