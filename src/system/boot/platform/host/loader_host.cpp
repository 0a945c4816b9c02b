// loader-host: runs the loader as a Linux process against disk images.

#include <string.h>

#include <boot/loader.h>
#include <boot/stage2_args.h>

#include "host_output.h"
#include "host_platform.h"
#include "options.h"
#include "partitions_command.h"
#include "process.h"
#include "settings_command.h"
#include "volume_commands.h"

namespace {

struct Command {
	const char* name;
	const char* usage;
	int (*run)(int argc, char** argv);
};


// Runs the boot sequence as the firmware would.
int
command_boot(int argc, char** argv)
{
	stage2_args args = {};
	main(&args);
	host_console_restore();
	return HOST_EXIT_GIVEN_UP;
}


const Command kCommands[] = {
	{ "boot", "boot                run the boot sequence (the default)",
		command_boot },
	{ "settings",
		"settings FILE...    read driver-settings files as the loader does\n"
		"                      and print each one's parameters as JSON\n"
		"                      (failures on standard error, exit status 1)",
		command_settings },
	{ "partitions",
		"partitions [--json] scan the --disk images as the loader does and\n"
		"                      print the partitions it keeps: per disk a line\n"
		"                      \"disk N: IMAGE (SIZE bytes)\", then per\n"
		"                      partition \"id N parent N|- offset N size N\n"
		"                      block_size N type S name S content_type S\n"
		"                      partition_table yes|no\" (offset and size in\n"
		"                      bytes, strings quoted as in JSON, - for none,\n"
		"                      content type: the claiming module's name); a\n"
		"                      disk whose partition map was recognised is\n"
		"                      dropped, so its partitions have no parent.\n"
		"                      --json: one array of objects with the keys\n"
		"                      disk, id, parent, offset, size, block_size,\n"
		"                      type, name, content_type, is_partition_table\n"
		"                      (null for none)",
		command_partitions },
	{ "ls",
		"ls [--json] [-R] PATH\n"
		"                      mount every volume of the --disk images (as\n"
		"                      the boot menu does) and list the directory\n"
		"                      PATH of the loader's file tree (\"/\" lists\n"
		"                      the volumes by name), one entry per line:\n"
		"                      type (d, f or l), size, inode, name and\n"
		"                      \"-> TARGET\" for links (. and .. left out);\n"
		"                      -R: also every directory below, entries\n"
		"                      named by their path relative to PATH;\n"
		"                      --json: one array of objects with the keys\n"
		"                      path (the full path), type (dir, file or\n"
		"                      link), size, inode and, for links, target.\n"
		"                      A file PATH lists itself. A directory that\n"
		"                      cannot be read, or that the listing is\n"
		"                      already inside (a damaged volume), is\n"
		"                      reported and not descended into; the rest\n"
		"                      is listed and the exit status is 1",
		command_ls },
	{ "cat",
		"cat PATH            mount the volumes as ls does and write the\n"
		"                      file PATH to standard output",
		command_cat },
	{ "put",
		"put PATH            mount the volumes as ls does, create the file\n"
		"                      PATH (which must not exist; FAT32 volumes\n"
		"                      take 8.3 names in capitals) and write\n"
		"                      standard input to it; needs --writable",
		command_put },
};

const char kUsage[] =
	"usage: loader-host [OPTION]... [COMMAND [ARGUMENT]...]\n"
	"\n"
	"Runs the Kelvo boot loader as a process, with disk images standing in\n"
	"for the machine's disks, to see what it would boot.\n"
	"\n"
	"options:\n"
	"  --disk IMAGE        a disk image; may be given several times, in the\n"
	"                      order of the machine's disks\n"
	"  --menu              as if the space bar was held at start (boot menu)\n"
	"  --debug-output      as if Escape was held at start (no boot logo)\n"
	"  --keys SEQUENCE     key presses to feed to the console before the\n"
	"                      terminal is read, separated by commas: up, down,\n"
	"                      left, right, home, end, pgup, pgdn, enter, esc,\n"
	"                      space, tab, backspace, f1 to f12, a number such as\n"
	"                      0x61, or text:CHARACTERS (one key per character,\n"
	"                      up to the next comma); example: down,enter,text:ab\n"
	"  --log FILE|-        copy the debug log to FILE, or to standard error\n"
	"  --writable          let writes reach the disk images (read-only by\n"
	"                      default)\n"
	"  --block-size N      the disks' block size in bytes: a power of two\n"
	"                      from 512 to 8192 (512 by default)\n"
	"  --help              show this help\n"
	"\n"
	"commands:\n";

const char kExitCodes[] =
	"\n"
	"exit status: 0 success or the kernel would start, 1 bad command line,\n"
	"a file the command could not use or output that could not be written\n"
	"(a closed pipe ends the process by SIGPIPE unless it is ignored), 2\n"
	"panic, 3 booting given up (or no more keys to read), 4 reboot.\n";


void
print_usage()
{
	host_write_output(kUsage);
	for (const Command& command : kCommands) {
		host_write_output("  ");
		host_write_output(command.usage);
		host_write_output("\n");
	}
	host_write_output(kExitCodes);
}


int
run_command(int argc, char** argv)
{
	int first;
	bool help;
	if (!host_parse_options(argc, argv, &first, &help))
		return 1;
	if (help) {
		print_usage();
		return 0;
	}

	host_console_init();
	const char* name = first < argc ? argv[first] : "boot";
	for (const Command& command : kCommands) {
		if (strcmp(command.name, name) == 0)
			return command.run(argc - first, argv + first);
	}
	host_write_string(HOST_STDERR, "loader-host: unknown command \"");
	host_write_string(HOST_STDERR, name);
	host_write_string(HOST_STDERR, "\" (see --help)\n");
	return 1;
}

}	// namespace


int
host_main(int argc, char** argv)
{
	return host_exit_status(run_command(argc, argv));
}
