#ifndef KELVO_HOST_PARTITIONS_COMMAND_H
#define KELVO_HOST_PARTITIONS_COMMAND_H

// loader-host partitions [--json]: scans every --disk image as the loader
// scans its block devices and prints the partitions it keeps.
int command_partitions(int argc, char** argv);

#endif
