// loader-host: runs the loader as a Linux process against disk images.

#include <string.h>

#include <boot/loader.h>
#include <boot/stage2_args.h>

#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "options.h"
#include "package_command.h"
#include "partitions_command.h"
#include "process.h"
#include "settings_command.h"
#include "volume_commands.h"

namespace {

// One row of kCommands. The run function gets the command's own name as argv[0] and returns the
// exit status.
struct Command {
	const char* name;
	// Printed by print_usage behind two spaces and by print_command_usage behind the program's
	// name, so the text has neither a leading indent nor a final line feed.
	const char* usage;
	// For the default boot without a command word, argc is 0 and there is no name in argv[0], so a
	// command that can be the default has to cope with that.
	int (*run)(int argc, char** argv);
};


// Runs the boot sequence as the firmware would.
int
command_boot(int argc, char** argv)
{
	// The count includes the command's name, so both 0 (nothing given) and 1 ("boot" given) pass.
	if (argc > 1) {
		host_report_usage("boot", "boot takes no arguments");
		return HOST_EXIT_USAGE;
	}
	// All members start as zero, so the loader sees no arguments from an earlier stage.
	stage2_args args = {};
	// The loader's own entry point, not that of this process, whose arguments arrive in host_main.
	// Control comes back here only when the boot sequence ends by returning.
	main(&args);
	host_console_restore();
	// Returning from the loader counts as giving up, status 3 in kExitCodes, since a start of the
	// kernel is reported as 0 and does not take this path.
	return HOST_EXIT_GIVEN_UP;
}


// Searched from the top by run_command and printed in the same order by print_usage. A new command
// needs just a row here to be found and to appear in the help. The explanations start in column
// 22: print_usage adds two spaces to a first line padded to 20 characters, and the continuation
// lines bring all 22 themselves. The name "boot" has to stay, as run_command looks it up when no
// command is given.
const Command kCommands[] = {
	{ "boot", "boot                run the boot sequence (the default)",
		command_boot },
	{ "settings",
		"settings FILE...    read driver-settings files (- for standard\n"
		"                      input) as the loader does and print one JSON\n"
		"                      array with an object per file: \"file\" and\n"
		"                      either \"parameters\" (the tree: objects with\n"
		"                      \"name\", \"values\" and \"parameters\") or\n"
		"                      \"error\" (\"status\", \"message\" and, for a\n"
		"                      text that does not parse, \"line\"); each\n"
		"                      failure also on standard error, exit status 1",
		command_settings },
	{ "partitions",
		"partitions [--json] scan the --disk images as the loader does and\n"
		"                      print the partitions it keeps: per disk a line\n"
		"                      \"disk N: IMAGE (SIZE bytes, block size N)\",\n"
		"                      then per partition \"id N parent N|- offset N\n"
		"                      size N block_size N type S name S\n"
		"                      content_type S file_system S partition_table\n"
		"                      yes|no\" (offset and size in bytes, strings\n"
		"                      quoted as in JSON, - for none, content type:\n"
		"                      the claiming module's name, file system: the\n"
		"                      module that recognises it); a disk whose\n"
		"                      partition map was recognised is dropped, so\n"
		"                      its partitions have no parent. --json: one\n"
		"                      array of objects with the keys disk, image,\n"
		"                      disk_size, id, parent, offset, size,\n"
		"                      block_size, type, name, content_type,\n"
		"                      file_system, is_partition_table (null for\n"
		"                      none). What the scanner drops is said on\n"
		"                      standard error",
		command_partitions },
	{ "ls",
		"ls [--json] [-R] PATH\n"
		"                      mount every volume of the --disk images (as\n"
		"                      the boot menu does) and list the directory\n"
		"                      PATH of the loader's file tree, one entry per\n"
		"                      line: type (d, f or l), size, inode, name and\n"
		"                      \"-> TARGET\" for links (. and .. left out);\n"
		"                      \"/\" lists the volumes by name, each with\n"
		"                      \"@ID\", the id of its partition; a PATH\n"
		"                      \"@ID/...\" lies on the volume of partition\n"
		"                      ID (the id partitions prints), also where\n"
		"                      volumes share a name;\n"
		"                      -R: also every directory below, entries\n"
		"                      named by their path relative to PATH;\n"
		"                      --json: one array of objects with the keys\n"
		"                      path (the full path), type (dir, file or\n"
		"                      link), size, inode, for links target, and\n"
		"                      for volumes partition.\n"
		"                      A file PATH lists itself. A directory that\n"
		"                      cannot be read, or that the listing is\n"
		"                      already inside (a damaged volume), is\n"
		"                      reported and not descended into; the rest\n"
		"                      is listed and the exit status is 1",
		command_ls },
	{ "cat",
		"cat PATH            mount the volumes as ls does and write the\n"
		"                      file PATH (also @ID/...) to standard output",
		command_cat },
	{ "put",
		"put PATH            mount the volumes as ls does, create the file\n"
		"                      PATH (also @ID/...; it must not exist; FAT32\n"
		"                      volumes take 8.3 names in capitals) and\n"
		"                      write standard input to it; needs --writable",
		command_put },
	{ "package",
		"package PATH|--file HOSTFILE ls [--json] [-R] [INNER]\n"
		"package PATH|--file HOSTFILE cat INNER | cat-all [INNER]\n"
		"                      mount the package file PATH (on the volumes\n"
		"                      of the --disk images, as cat takes it) or\n"
		"                      HOSTFILE with the loader's package file\n"
		"                      system and list or read its tree as ls and\n"
		"                      cat do, paths relative to the package's\n"
		"                      root; cat-all writes every regular file at\n"
		"                      or below INNER back to back, in the order\n"
		"                      ls -R lists them",
		command_package },
};

// Ends with the heading "commands:", so the rows of kCommands have to be printed directly after
// it. The options are described by hand: a changed key name, limit or default has to be changed
// here as well, for instance the names accepted by --keys, which key_script.cpp holds in a table
// of its own.
const char kUsage[] =
	"usage: loader-host [OPTION]... [COMMAND [ARGUMENT]...]\n"
	"\n"
	"Runs the Kelvo boot loader as a process, with disk images standing in\n"
	"for the machine's disks, to see what it would boot.\n"
	"\n"
	"options (a value may also be given as --option=VALUE):\n"
	"  --disk IMAGE        a disk image; may be given several times, in the\n"
	"                      order of the machine's disks, each image once\n"
	"  --menu              as if the space bar was held at start (boot menu)\n"
	"  --debug-output      as if Escape was held at start (no boot logo)\n"
	"  --keys SEQUENCE     key presses to feed to the console before the\n"
	"                      terminal is read, separated by commas: up, down,\n"
	"                      left, right, home, end, pgup, pgdn, enter, esc,\n"
	"                      space, tab, backspace, f1 to f12, a number such as\n"
	"                      0x61, or text:CHARACTERS (one key per character,\n"
	"                      up to the next comma); example: down,enter,text:ab\n"
	"  --screen            print the console's screen after every key: a line\n"
	"                      \"=== screen N ===\" (N keys read; \" cursor X,Y\"\n"
	"                      while the cursor shows), then each row, \"> \" in\n"
	"                      front of a highlighted one\n"
	"  --screen-final      print only the screen the run ends with\n"
	"  --screen-size WxH   the console's columns and rows (20 to 512 by 14\n"
	"                      to 256; 80x25, or the terminal's, by default)\n"
	"  --machine FILE      the machine the menus offer options for: lines\n"
	"                      \"video-mode WIDTHxHEIGHT BITS [current]\",\n"
	"                      \"processors N\", \"ioapic|local-apic|x2apic|\n"
	"                      smep-smap yes|no\" (none: one processor, no\n"
	"                      APIC, no graphics modes)\n"
	"  --log FILE|-        copy the debug log to FILE, or to standard error\n"
	"  --report FILE|-     where the boot reaches the kernel's start, write\n"
	"                      what the kernel would receive as one JSON\n"
	"                      document to FILE, or to standard output\n"
	"  --writable          let writes reach the disk images (read-only by\n"
	"                      default)\n"
	"  --block-size N      the disks' block size in bytes, with which their\n"
	"                      partition maps are read: a power of two from 512\n"
	"                      to 8192 (512 by default)\n"
	"  --help              show this help (COMMAND --help: the command's)\n"
	"  --version           show the loader's revision\n"
	"\n"
	"commands:\n";

// Follows both the full help and that of a single command; the empty first line sets it apart from
// the text before. The numbers are typed out and not taken from the HOST_EXIT constants, so a
// change to those has to be repeated here.
const char kExitCodes[] =
	"\n"
	"exit status: 0 success or the kernel would start, 1 failure (a file,\n"
	"image or path the command could not use, or output that could not be\n"
	"written; a closed pipe ends the process by SIGPIPE unless it is\n"
	"ignored), 2 panic, 3 booting given up (or no more keys to read), 4\n"
	"reboot, 64 command line not understood.\n";


// Puts the help together from three parts: the options, one entry per row of kCommands, and the
// exit codes. It goes to the normal output and counts as success, unlike the usage errors, which
// return HOST_EXIT_USAGE.
int
print_usage()
{
	host_write_output(kUsage);
	for (const Command& command : kCommands) {
		host_write_output("  ");
		// Only the first line of an entry gets the two spaces written above; line feeds inside the
		// text are passed on as they are.
		host_write_output(command.usage);
		host_write_output("\n");
	}
	host_write_output(kExitCodes);
	return HOST_EXIT_SUCCESS;
}


// Shows a single row of kCommands in place of the whole table. The options are only hinted at, as
// their descriptions are in kUsage.
int
print_command_usage(const Command& command)
{
	host_write_output("usage: loader-host [OPTION]... ");
	host_write_output(command.usage);
	host_write_output("\n");
	host_write_output(kExitCodes);
	return HOST_EXIT_SUCCESS;
}


int
print_version()
{
	host_write_output("loader-host (Kelvo boot loader) ");
	host_write_output(get_kelvo_revision());
	host_write_output("\n");
	return HOST_EXIT_SUCCESS;
}


// Options come first, then the command's name, then its arguments. Asking for help or the version
// ends the run here, before a command is looked up, so neither needs a valid command.
int
run_command(int argc, char** argv)
{
	int first;
	int failureStatus;
	// Sets first to the index of the command word, or to argc when there is none. Of the four
	// results only kOptionsParsed goes on; failureStatus is read just for kOptionsFailed.
	switch (host_parse_options(argc, argv, &first, &failureStatus)) {
		case kOptionsHelp:
			return print_usage();
		case kOptionsVersion:
			return print_version();
		case kOptionsFailed:
			return failureStatus;
		case kOptionsParsed:
			break;
	}

	// With "--menu" as the only argument, first equals argc and the name becomes "boot"; with
	// "--menu ls /" it is "ls".
	const char* name = first < argc ? argv[first] : "boot";
	for (const Command& command : kCommands) {
		if (strcmp(command.name, name) != 0)
			continue;
		// Asked before the console is set up, so that showing a command's help leaves the terminal
		// alone. The test of first keeps the default boot, which has no words of its own, out of
		// it.
		if (first < argc && host_asks_for_help(argc - first, argv + first))
			return print_command_usage(command);
		// Done for whichever command was found, not just for boot, and after the options have been
		// parsed.
		host_console_init();
		// Both values are moved by first, so the command sees its own name as argv[0] and none of
		// the options before it. For "--menu ls /" that is argc 2 with "ls" and "/".
		return command.run(argc - first, argv + first);
	}
	// Reached when no row matched; names have to be equal in full, so an abbreviation such as
	// "part" ends here.
	host_report_usage(NULL, "unknown command \"", name, "\"");
	return HOST_EXIT_USAGE;
}

}	// namespace


// Every result, from help and usage errors as well as from commands, goes through host_exit_status
// before it becomes the status of the process.
int
host_main(int argc, char** argv)
{
	return host_exit_status(run_command(argc, argv));
}
