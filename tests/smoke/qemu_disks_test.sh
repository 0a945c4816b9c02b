#!/bin/sh
# qemu_disks_test.sh LOADER MAKE_ESP_IMAGE MKBFS: boots LOADER in QEMU (q35,
# TCG, OVMF) from a GPT disk made by sgdisk, whose EFI system partition
# holds the loader and whose second partition is a BFS volume made by
# mkbfs, beside a second disk with an MBR (sfdisk) and a BFS volume. The
# serial line must show the loader taking both disks from the firmware,
# choosing the BFS partition of the GPT disk as a boot partition (and not
# the EFI system partition), and finding the ACPI root and the HPET table.
# The volume holds no kernel: what the loader does after the search is left
# to the other tests, and QEMU is stopped once the lines are there.
set -u

loader=$1
make_esp_image=$2
mkbfs=$3
wait_seconds=${KELVO_QEMU_WAIT:-120}

. "$(dirname "$0")/qemu_process.sh"
require_machine qemu_disks_test sgdisk sfdisk

bfs_type=42465331-3BA3-10F1-802A-4B656C766F21
mkdir -p "$work/tree" || exit 1
echo "a file on the volume" >"$work/tree/file.txt"

# the GPT disk: the system partition from make-esp-image, then BFS
"$make_esp_image" "$loader" "$work/esp.img" || exit 1
truncate -s 80M "$work/gpt.img"
sgdisk -n 1:2048:+64M -t 1:ef00 -c 1:system -n 2:0:+8M -t 2:$bfs_type \
	-c 2:kelvo "$work/gpt.img" >/dev/null || exit 1
dd if="$work/esp.img" of="$work/gpt.img" bs=512 seek=2048 conv=notrunc \
	status=none || exit 1
"$mkbfs" --name kelvo --partition 2 "$work/tree" "$work/gpt.img" >/dev/null \
	|| exit 1

# the MBR disk
truncate -s 8M "$work/mbr.img"
echo 'start=2048, type=eb' | sfdisk --quiet "$work/mbr.img" || exit 1
"$mkbfs" --name other --partition 1 "$work/tree" "$work/mbr.img" >/dev/null \
	|| exit 1

start_qemu qemu_disks_test "$work/gpt.img" "$work/mbr.img"

acpi_root="acpi: found valid "
hpet="acpi: Found 'HPET' @"
accepted="efi/devices: platform_add_boot_device: 0x[0-9a-f]* accepted device"
bfs_entry="efi/devices: device_contains_partition .* partition entry 1 is BFS"
esp_entry="partition entry 0 with EFI header, but not BFS"
boot_partition="efi/devices: platform_get_boot_partitions accepted partition"
search_over="get_boot_file_system: nothing to see here"

wait_for_log "$log" "$search_over" "$wait_seconds"
stop_qemu

failed=0
report() {
	echo "qemu_disks_test: $1" >&2
	failed=1
}

if faulted "$log"; then
	report "the serial log shows a panic or a firmware exception"
fi
for text in "$acpi_root" "$hpet" "$esp_entry" "$boot_partition"; do
	grep -Fq -e "$text" "$log" || report "no \"$text\" on the serial line"
done
grep -q -e "$bfs_entry" "$log" || report "no \"$bfs_entry\" on the serial line"
# the two disks; OVMF's own partition handles are not taken
accepted_count=$(grep -c -e "$accepted" "$log")
if [ "$accepted_count" -ne 2 ]; then
	report "$accepted_count devices accepted instead of 2"
fi
if ! grep -Fq "$search_over" "$log"; then
	report "the boot-volume search did not end (waited ${waited}s)"
fi

if [ "$failed" -ne 0 ]; then
	echo "--- serial log (control characters shown as ^X) ---" >&2
	grep -a -e "efi/devices" -e "acpi" -e "get_boot_file_system" "$log" \
		| cat -v | tail -n 60 >&2
	cat -v "$log" | tail -n 40 >&2
	exit 1
fi
echo "qemu_disks_test: the disks were found in about ${waited}s:"
grep -a -e "accepted device" -e "is BFS" -e "accepted partition" \
	-e "$acpi_root" -e "$hpet" "$log" | tr -d '\r'
