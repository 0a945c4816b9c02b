#!/bin/sh
# One suite of fat_write_failure_checks (CreateFailure, GrowFailure or
# SyslogFailure) on images made by mkfs.fat and mtools, then every image it
# left (listed in failures.list) is checked:
# - fsck.fat -n finds it clean, or, where the device stopped taking writes,
#   only what no order of the writes avoids (fsck_unavoidable, in
#   fat_fixtures.sh); after a write that failed alone, and after the
#   operation was repeated, it must be clean;
# - mtools lists every file the fixture had, with its bytes, and nothing
#   else but the operation's file; that file holds a prefix of the bytes
#   written: exactly those the operation reported, all of them when it
#   succeeded.
# A table of what fsck.fat found after each failing write is printed.
# usage: fat_write_failures_test.sh FAT_WRITE_FAILURE_CHECKS SUITE
set -u
checks="$1"
suite="$2"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../../../support/checks.sh"
. "$here/fat_fixtures.sh"
cd "$work"

# fixture IMAGE SIZE SECTORS_PER_CLUSTER: formats IMAGE and copies the tree
# IMAGE.tree (made by the caller) onto it, sorted, so that the entries lie
# in a known order. The free clusters the loader takes first then hold
# random bytes, as on a used volume, so that a new directory cluster that is
# not cleared shows.
fixture() {
	fat_format "$1" "$2" "$3"
	for entry in $(ls "$1.tree" | sort); do
		mcopy -s -i "$1" "$1.tree/$entry" ::/
	done
	python3 "$here/fat_patch.py" "$1" junk 16
	fsck_clean "$1" || fail "fixture $1 is not clean"
}

# files DIRECTORY COUNT PREFIX: COUNT small files PREFIX01.TXT... in it
files() {
	mkdir -p "$1"
	i=1
	while [ "$i" -le "$2" ]; do
		printf 'file %s %d\n' "$3" "$i" >"$1/$(printf '%s%02d.TXT' "$3" "$i")"
		i=$((i + 1))
	done
}

# create.img: room in the root and in DIR1/SUB2; FULL has ".", ".." and 14
# files, which fill its one cluster of 512 bytes.
make_create() {
	mkdir -p create.img.tree/DIR1/SUB2
	fat_random create.img.tree/DATA.BIN 3000
	fat_random create.img.tree/README.TXT 100
	fat_random create.img.tree/DIR1/SUB2/DEEP.BIN 1500
	files create.img.tree/FULL 14 F
	fixture create.img 64M 1
}

# grow.img (clusters of 512 bytes) and grow4k.img (4096 bytes): GROW.BIN,
# which the suite extends, and files around it.
make_grow() {
	mkdir -p "$1.tree/SUB"
	fat_random "$1.tree/AFTER.BIN" 5000
	fat_random "$1.tree/GROW.BIN" "$4"
	fat_random "$1.tree/SUB/INNER.BIN" 700
	fixture "$1" "$2" "$3"
}

# syslog.img: SYSLOG00.TXT and 15 more entries fill the root's one cluster.
make_syslog() {
	files syslog.img.tree 14 A
	fat_random syslog.img.tree/BIG.BIN 4000
	printf 'an earlier syslog\n' >syslog.img.tree/SYSLOG00.TXT
	fixture syslog.img 64M 1
}

case "$suite" in
CreateFailure) make_create ;;
GrowFailure)
	make_grow grow.img 64M 1 1024
	make_grow grow4k.img 320M 8 1000
	;;
SyslogFailure) make_syslog ;;
*) echo "unknown suite $suite"; exit 2 ;;
esac

check "the checks pass" checks_pass "$suite"

# contents DIRECTORY: its directories and the check sums of its files, one
# line each, sorted
contents() {
	(cd "$1" && find . -mindepth 1 -type d -printf 'directory  %P\n' \
		&& find . -type f -exec md5sum {} + | sed 's,  \./,  ,') | sort
}

# extract IMAGE: all of it, as mtools reads it, into out/
extract() {
	rm -rf out
	mkdir out
	mcopy -s -n -i "$1" '::*' out/ 2>mcopy.err && return 0
	sed 's/^/    /' mcopy.err
	return 1
}

# same_files FIXTURE OWN: out/ holds every directory and file of the
# fixture's tree with its bytes, and nothing else, but for the files whose
# paths match OWN, which the operation wrote.
same_files() {
	pattern="  ${2#/}\$"
	contents "$1.tree" | grep -v "$pattern" >expected.sums
	contents out | grep -v "$pattern" >image.sums
	cmp -s expected.sums image.sums && return 0
	diff expected.sums image.sums | sed 's/^/    /'
	return 1
}

# prefix_of_data FILE NAME BYTES: FILE holds the first BYTES bytes of
# NAME.data (any prefix for BYTES "-")
prefix_of_data() {
	size=$(wc -c <"$1")
	[ "$3" = "-" ] || [ "$size" -eq "$3" ] || return 1
	head -c "$size" "$2.data" | cmp -s - "$1"
}

# own_file OPERATION RESULT BYTES: what out/ holds of the operation's own
# file: an empty NEW.TXT exactly when the creation succeeded; GROW.BIN
# with its bytes and exactly the ones reported appended; new syslog files
# with a prefix of the text, one with all of it when the save succeeded.
own_file() {
	case "$1" in
	create-*)
		file="out$(dir_of "$1")/NEW.TXT"
		if [ -e "$file" ]; then
			[ "$2" = ok ] && [ ! -s "$file" ]
		else
			[ "$2" = failed ]
		fi
		;;
	grow-*)
		tree="$(fixture_of "$1").tree"
		old=$(wc -c <"$tree/GROW.BIN")
		head -c "$old" out/GROW.BIN | cmp -s - "$tree/GROW.BIN" || return 1
		tail -c +$((old + 1)) out/GROW.BIN >tail.out
		prefix_of_data tail.out "$1" "$3"
		;;
	syslog)
		complete=0
		for file in $(ls out | grep -x 'SYSLOG0[1-9]\.TXT'); do
			prefix_of_data "out/$file" "$1" - || return 1
			prefix_of_data "out/$file" "$1" "$(wc -c <"$1.data")" \
				&& complete=1
		done
		[ "$2" = failed ] || [ "$complete" = 1 ]
		;;
	esac
}

dir_of() {
	case "$1" in
	create-root) echo "" ;;
	create-sub) echo /DIR1/SUB2 ;;
	create-grow) echo /FULL ;;
	esac
}

fixture_of() {
	case "$1" in
	create-*) echo create.img ;;
	grow-clusters) echo grow.img ;;
	grow-middle) echo grow4k.img ;;
	syslog) echo syslog.img ;;
	esac
}

# the path of the operation's own file, as a pattern
own_of() {
	case "$1" in
	create-*) echo "$(dir_of "$1")/NEW\\.TXT" ;;
	grow-*) echo '/GROW\.BIN' ;;
	syslog) echo '/SYSLOG0[1-9]\.TXT' ;;
	esac
}

[ -s failures.list ] || { fail "the checks left no images"; : >failures.list; }
: >table.txt
while read -r operation image mode write result bytes; do
	own=$(own_of "$operation")
	fixture=$(fixture_of "$operation")
	if [ "$mode" = dead ]; then
		check "fsck.fat finds nothing avoidable in $image" \
			fsck_unavoidable "$image" "$own"
	else
		found=damage
		fsck_clean "$image" && found=clean
		check "fsck.fat finds $image clean" [ "$found" = clean ]
	fi
	[ "$mode" = clean ] || echo "$operation $mode $write $found" >>table.txt
	if extract "$image"; then
		check "mtools reads the earlier files of $image intact" \
			same_files "$fixture" "$own"
		check "$image holds what the operation reported ($result, $bytes)" \
			own_file "$operation" "$result" "$bytes"
	else
		fail "mtools cannot read $image"
	fi
	rm -f "$image"
done <failures.list

# one line per operation and mode: each failing write and the classes of
# what fsck.fat found after it
awk '{
	key = $1 " " $2
	if (!(key in line))
		order[n++] = key
	entry = sprintf("%02d:%s", $3, $4)
	for (i = 5; i <= NF; i++)
		entry = entry "+" $i
	line[key] = line[key] " " entry
} END {
	for (i = 0; i < n; i++)
		print order[i] ":" line[order[i]]
}' table.txt

finish
