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

// The pieces of these commands that loader-host package shares.
class Node;

// Mounts the volumes for a command; its exit status when they cannot be, 0
// otherwise.
int volume_command_prepare(const char* command);
// Opens a path of the command line (also "@ID/..."); a descriptor, or -1
// with errno and an explanation of a bad "@ID" in detail.
int volume_command_open(const char* path, int mode, const char** detail);
// ls's options, then at most one PATH (null when there is none).
bool volume_command_parse_ls_arguments(int argc, char** argv, bool* json,
	bool* recursive, const char** path);
// Lists the node (a directory's entries, a file itself) as ls does; path
// names it in the listing and in messages. The exit status.
int list_node(Node* node, const char* path, bool json, bool recursive);
// Writes the file open on fd to standard output as cat does, and closes
// the descriptor; path names it in messages. The exit status.
int cat_descriptor(int fd, const char* path);

#endif
