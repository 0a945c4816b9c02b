#ifndef KELVO_HOST_PACKAGE_COMMAND_H
#define KELVO_HOST_PACKAGE_COMMAND_H

// loader-host package: what the loader sees inside a package file, through
// its package file system.
//
//	package PATH ls [--json] [-R] [INNER]	PATH on the mounted volumes
//	package PATH cat INNER
//	package PATH cat-all [INNER]
//	package --file HOSTFILE ...		a package file of the host
//
// ls and cat work as the commands of that name do, on the package's tree
// (paths relative to its root); cat-all writes every regular file at or
// below INNER back to back, in the order ls -R lists them.
int command_package(int argc, char** argv);

#endif
