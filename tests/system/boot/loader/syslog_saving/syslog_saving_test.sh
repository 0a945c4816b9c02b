#!/bin/sh
# Saving the previous session's syslog to FAT32 (syslog_saving_checks) on
# images made by mkfs.fat and mtools; then mtype reads back what was saved
# and fsck.fat finds every image clean, also those where a write failed
# part-way.
# usage: syslog_saving_test.sh SYSLOG_SAVING_CHECKS
set -u
checks="$1"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../../support/checks.sh"
. "$here/../file_systems/fat/fat_fixtures.sh"
cd "$work"

fat_format blank.img 64M 1 -n BLANK
cp --sparse=always blank.img full-names.img
i=0
while [ $i -lt 99 ]; do
	name=$(printf 'SYSLOG%02d.TXT' $i)
	echo "$name" | mcopy -i full-names.img - "::$name"
	i=$((i + 1))
done

check "the checks pass" checks_pass

for image in saved.img empty.img all-used.img cut-*.img; do
	check "$image is clean" fsck_clean "$image"
done

saved_as() {
	mtype -i saved.img "::$1" >read.txt && cmp -s read.txt expected.txt
}
check "SYSLOG00.TXT holds the syslog" saved_as SYSLOG00.TXT
check "SYSLOG01.TXT holds the syslog" saved_as SYSLOG01.TXT
check "an empty syslog is an empty file" \
	sh -c '[ "$(mdir -b -i empty.img ::)" = "::/SYSLOG00.TXT" ] \
		&& [ "$(mtype -i empty.img ::SYSLOG00.TXT | wc -c)" = 0 ]'
check "no 100th file" \
	sh -c '[ "$(mdir -b -i all-used.img :: | wc -l)" = 99 ]'

finish
