#!/bin/sh
# loader-host as a user meets it: options (also as --option=VALUE), --help
# and --version, each command's own help, exit codes, the boot sequence's
# messages and the debug log copy.
# usage: loader_host_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" "$@"; }
nothing_in() { [ ! -s "$work/$1" ]; }

run --help
check "--help succeeds" status_is 0
check "--help lists the options" out_has "--keys SEQUENCE"
check "--help lists the boot command" out_has "boot "
check "--help documents the exit statuses" \
	out_has "reboot, 64 command line not understood."

# what help2man reads: the program's name and the revision the build embeds
run --version
check "--version succeeds" status_is 0
check "--version names the revision" \
	grep -qE '^loader-host \(Kelvo boot loader\) krev[0-9]+(\+dirty)?$' \
	"$work/out"
check "--version prints one line" [ "$(wc -l <"$work/out")" -eq 1 ]

# COMMAND --help prints that command's usage and runs nothing: booting
# would print the loader's messages and end with status 3.
for command in boot settings partitions ls cat put; do
	run "$command" --help
	check "$command --help succeeds" status_is 0
	check "$command --help shows its usage" \
		out_has "usage: loader-host [OPTION]... $command"
	check "$command --help shows only its usage" \
		[ "$(grep -c '^  --' "$work/out")" -eq 0 ]
	check "$command --help runs nothing" nothing_in err
done
run --log "$work/help.log" boot --help
check "boot --help does not boot" [ ! -s "$work/help.log" ]

# Usage errors (64) and failures (1) are told apart by the exit status.
while IFS='|' read -r title expected message arguments; do
	eval "set -- $arguments"
	run "$@"
	check "$title: exit status $expected" status_is "$expected"
	check "$title: says why" err_has "$message"
done <<'END'
an unknown option|64|unknown option "--no-such-option" (see loader-host --help)|--no-such-option
a value for an option without one|64|unknown option "--menu=yes"|--menu=yes
a bad key|64|bad key in --keys at "sideways"|--keys down,sideways
a missing value|64|--disk needs a value|--disk
an unknown command|64|unknown command "frobnicate"|frobnicate
arguments to boot|64|boot takes no arguments (see loader-host boot --help)|boot now
a missing image|1|loader-host: --disk: missing.img: STATUS_NO_SUCH_ENTRY: No such file or directory|--disk missing.img
a log that cannot be written|1|loader-host: --log: /nonexistent/log: STATUS_NO_SUCH_ENTRY|--log /nonexistent/log
END

# --option=VALUE for every option that takes a value
truncate -s 64K "$work/disk.img"
for form in "--disk $work/disk.img" "--disk=$work/disk.img"; do
	run $form partitions
	check "$form is taken" out_has "disk 0: $work/disk.img (65536 bytes"
done
run --block-size=1024 --disk="$work/disk.img" partitions
check "--block-size=1024 is taken" out_has "block_size 1024 "
run --log="$work/equals.log" --disk "$work/disk.img" boot
check "--log=FILE is taken" grep -qF "Welcome to the Kelvo boot loader!" \
	"$work/equals.log"
run --keys=sideways
check "--keys=SEQUENCE is checked" err_has 'bad key in --keys at "sideways"'
run --block-size=
check "an empty --block-size= is refused" status_is 64

# Without disks the boot sequence finds no volume, the menu is given up and
# so is booting.
run --log "$work/log"
check "booting without disks is given up" status_is 3
check "the console tells that no boot path was found" \
	out_has "no boot path found, scan for all partitions..."
check "the console tells that no boot device was found" \
	out_has "Could not locate any supported boot devices!"
check "the log greets" grep -qF "Welcome to the Kelvo boot loader!" "$work/log"
check "the log names the revision" grep -qE "^Kelvo revision: krev[0-9]+" "$work/log"
check "the log names the revision --version prints" grep -qF \
	"Kelvo revision: $("$loader" --version | sed 's/.* //')" "$work/log"

run --log - boot
check "--log - copies the log to standard error" \
	err_has "Welcome to the Kelvo boot loader!"

finish
