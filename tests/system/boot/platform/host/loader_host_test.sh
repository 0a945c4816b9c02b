#!/bin/sh
# loader-host as a user meets it: options, exit codes, the boot sequence's
# messages and the debug log copy.
# usage: loader_host_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" "$@"; }


run --help
check "--help succeeds" status_is 0
check "--help lists the options" out_has "--keys SEQUENCE"
check "--help lists the boot command" out_has "boot "

run --no-such-option
check "an unknown option fails" status_is 1
check "an unknown option is named" err_has '"--no-such-option"'

run --keys down,sideways
check "a bad key fails" status_is 1
check "the bad key is shown" err_has '"sideways"'

run --disk
check "a missing value fails" status_is 1

run frobnicate
check "an unknown command fails" status_is 1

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

run --log - boot
check "--log - copies the log to standard error" \
	err_has "Welcome to the Kelvo boot loader!"

finish
