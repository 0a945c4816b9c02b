#!/bin/sh
# The FAT file system's own operations on images made by mkfs.fat and
# mtools (fat_volume_checks), then fsck.fat on every image they wrote: all
# must be clean, except those where the disk refused every write after a
# failing one, which may only show what fsck_unavoidable allows.
# usage: fat_volume_test.sh FAT_VOLUME_CHECKS
set -u
checks="$1"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../../../support/checks.sh"
. "$here/fat_fixtures.sh"
cd "$work"

fat_make_tree tree.img 64M 1 tree
fat_make_tree tree4.img 160M 4 tree4
fat_format blank.img 64M 1 -n BLANK
fat_format fats1.img 64M 1 -f 1
fat_format fats3.img 64M 1 -f 3
rm -f fat16.img
mkfs.fat -F 16 -C fat16.img 16384 >/dev/null
fat_make_nearly_full nearly-full.img
cp --sparse=always nearly-full.img last.img
fat_random last.bin 1024
mcopy -i last.img last.bin ::LAST.BIN
fat_make_exact exact.img
fat_make_names names.img
fat_make_long_directory longdir.img 300
fat_make_after_end_mark after-end.img
fat_format sector2048.img 160M 1 -S 2048
fat_random sector2048.bin 10000
mcopy -i sector2048.img sector2048.bin ::DATA.BIN

check "the checks pass" checks_pass

written=0
clean=""
for image in write-*.img inject-none.img inject-only-*.img; do
	[ -e "$image" ] || continue
	written=$((written + 1))
	check "fsck.fat finds $image clean" fsck_clean "$image"
done
check "the checks wrote images" [ "$written" -gt 20 ]
for image in inject-after-*.img; do
	[ -e "$image" ] || continue
	if fsck.fat -n "$image" >/dev/null 2>&1; then
		clean="$clean ${image#inject-after-}"
	fi
	check "fsck.fat finds no damage in $image" \
		fsck_unavoidable "$image" '/INJECT\.BIN'
done
echo "clean after a refusing disk:${clean:-" none"}" | sed 's/\.img//g'

finish
