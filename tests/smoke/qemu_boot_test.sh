#!/bin/sh
# qemu_boot_test.sh LOADER MAKE_ESP_IMAGE: boots LOADER from a fresh FAT32
# EFI system partition in QEMU (q35, TCG, OVMF) and follows the boot on the
# serial line, which carries the loader's log and OVMF's copy of the text
# console: the loader greets, names its revision, finds no boot volume on
# the system partition's disk (it holds no kernel) and offers the boot menu,
# without a fault; QEMU is stopped then.
# Every run works in a directory of its own, so runs may go in parallel.
set -u

loader=$1
make_esp_image=$2
# TCG is slow: OVMF alone takes several seconds to reach the boot option
wait_seconds=${KELVO_QEMU_WAIT:-120}

. "$(dirname "$0")/qemu_process.sh"
require_machine qemu_boot_test

"$make_esp_image" "$loader" "$work/esp.img" || exit 1
start_qemu qemu_boot_test "$work/esp.img"

welcome="Welcome to the Kelvo boot loader!"
revision="Kelvo revision: krev"
no_boot_path="	no boot path found, scan for all partitions..."
menu="Select boot volume/state"

menu_shown() {
	grep -Fq "$menu" "$log"
}

wait_for_log "$log" "$menu" "$wait_seconds"
stop_qemu

failed=0
report() {
	echo "qemu_boot_test: $1" >&2
	failed=1
}

line_of() {
	grep -nF -e "$1" "$log" | head -n 1 | cut -d: -f1
}

if faulted "$log"; then
	report "the serial log shows a panic or a firmware exception"
fi
previous=0
for text in "$welcome" "$revision" "$no_boot_path" "$menu"; do
	line=$(line_of "$text")
	if [ -z "$line" ]; then
		report "no \"$text\" on the serial line"
	elif [ "$line" -lt "$previous" ]; then
		report "\"$text\" came too early"
	else
		previous=$line
	fi
done
if ! menu_shown; then
	report "the loader did not offer its menu (waited ${waited}s)"
fi

if [ "$failed" -ne 0 ]; then
	echo "--- serial log (control characters shown as ^X) ---" >&2
	cat -v "$log" | tail -n 80 >&2
	exit 1
fi
echo "qemu_boot_test: booted in about ${waited}s:"
for text in "$welcome" "$revision" "$no_boot_path" "$menu"; do
	grep -F -e "$text" "$log" | head -n 1 | tr -d '\r' | sed 's/\x1b\[[0-9;=]*[A-Za-z]//g'
done
