#ifndef KELVO_HOST_VOLUME_COMMANDS_H
#define KELVO_HOST_VOLUME_COMMANDS_H

// loader-host ls, cat and put: the volumes of the --disk images, mounted as
// the boot menu mounts them, reached through the loader's own VFS.

// ls [--json] [-R] PATH: one line per entry ("TYPE SIZE INODE NAME", with
// "-> TARGET" for links), or with --json an array of objects with the keys
// path, type, size, inode and, for links, target.
int command_ls(int argc, char** argv);

// cat PATH: the file's bytes on standard output.
int command_cat(int argc, char** argv);

// put PATH: creates the file (it must not exist yet) and writes standard
// input to it.
int command_put(int argc, char** argv);

#endif
