#!/bin/sh
# GPT disks made by sgdisk at test time, read by the loader: every offset,
# size, type and name it lists must be what sgdisk reports, for tables of 1
# to 128 partitions, damaged or moved headers, cut disks and 4096-byte
# blocks.
# usage: gpt_sgdisk_test.sh LOADER_HOST GPT_PROBE PART
#   PART: tables (of 1 to 64 partitions and of 256 entries), full-tables
#   (of 127 and 128) or damage (the rest), so that the parts can run side
#   by side
set -u
loader="$1"
probe="$2"
part="$3"
here="$(dirname "$0")"
. "$here/../../../../support/checks.sh"

fixtures() { python3 "$here/gpt_fixtures.py" "$@"; }

bfs_type=42465331-3BA3-10F1-802A-4B656C766F21
unknown_type=DEADBEEF-0000-4000-8000-00000000CAFE

# new_disk IMAGE SIZE SGDISK-ARGUMENT...: a fresh disk with a new table
new_disk() {
	image="$work/$1"
	size="$2"
	shift 2
	rm -f "$image"
	truncate -s "$size" "$image"
	sgdisk -o -a 1 "$@" "$image" >"$work/sgdisk.out" 2>&1 \
		|| { cat "$work/sgdisk.out"; return 1; }
}

copy_disk() { cp "$work/$1" "$work/$2"; }

# zero_blocks IMAGE FIRST COUNT [BLOCK_SIZE]
zero_blocks() {
	dd if=/dev/zero of="$work/$1" bs="${4:-512}" seek="$2" count="$3" \
		conv=notrunc status=none
}

# damage_header IMAGE BLOCK [BLOCK_SIZE]: a header whose CRC no longer
# matches; its signature stays, so that the disk still shows as GPT
damage_header() {
	printf '\377' | dd of="$work/$1" bs=1 \
		seek=$(( $2 * ${3:-512} + 40 )) conv=notrunc status=none
}

last_sector() { echo $(( $(stat -c %s "$work/$1") / 512 - 1 )); }

# list IMAGE: the loader's partitions as JSON in $work/IMAGE.json, its log
# in $work/IMAGE.log
list() {
	"$loader" --disk "$work/$1" --log "$work/$1.log" partitions --json \
		>"$work/$1.json" 2>"$work/$1.err" </dev/null
}

# same_as_sgdisk IMAGE [REFERENCE [COMPARE-OPTION...]]: the loader's list of
# IMAGE is what sgdisk reports for REFERENCE (IMAGE itself by default)
same_as_sgdisk() {
	image="$1"
	reference="${2:-$1}"
	[ $# -ge 2 ] && shift 2 || shift 1
	list "$image" || { cat "$work/$image.err"; return 1; }
	fixtures compare "$work/$reference" "$work/$image.json" "$@" \
		>"$work/compare.out" || { sed 's/^/    /' "$work/compare.out"; return 1; }
}

logged() { grep -qF -- "$2" "$work/$1.log"; }
not_logged() { ! logged "$@"; }
# only the GPT module names partitions
not_gpt() {
	list "$1" && logged "$1" "bad header, not GPT" \
		&& ! grep -q '"name": "' "$work/$1.json"
}

# probe_same_as_sgdisk IMAGE BLOCK_SIZE REFERENCE: the scanner's list of
# IMAGE read with BLOCK_SIZE-byte blocks is REFERENCE's, scaled
probe_same_as_sgdisk() {
	"$probe" "$2" "$work/$1" >"$work/$1.lines" 2>"$work/$1.err" \
		|| { cat "$work/$1.err"; return 1; }
	fixtures compare "$work/$3" "$work/$1.lines" --probe \
		--scale $(( $2 / 512 )) >"$work/compare.out" \
		|| { sed 's/^/    /' "$work/compare.out"; return 1; }
}


# names with characters of two, three and four bytes and ones that are cut
# after their last whole character; unused entries between used ones; types
# the loader names and one it does not
new_several_disk() {
	accented=$(printf 'é%.0s' $(seq 36))
	eleven_cjk=$(printf '中%.0s' $(seq 11))
	new_disk several 4M \
	-n 1:40:2087 -t 1:ef00 -c 1:"EFI system" \
	-n 2:2088:6183 -t 2:$bfs_type -c 2:"Kelvo système" \
	-n 3:6184:6191 -t 3:8300 -c 3:"☃ snow ⌘ at three bytes" \
	-n 5:6192:6199 -t 5:8200 -c 5:"swap 😀 four bytes" \
		-n 9:6200:6299 -t 9:0700 -c 9:"$accented" \
		-n 12:6300:6399 -t 12:$unknown_type -c 12:"an unknown type" \
		-n 20:6400:6403 -t 20:ef02 -c 20:"" \
		-n 21:6408:6415 -t 21:8300 -c 21:"$eleven_cjk" \
		-n 128:6404:6407 -t 128:8300 -c 128:"the last entry, with a name of 36 c"
}

# check_counts COUNT...: tables of COUNT partitions of 8 blocks each
check_counts() {
	for count in "$@"; do
		arguments=""
		i=1
		while [ $i -le $count ]; do
			start=$(( 40 + (i - 1) * 8 ))
			arguments="$arguments -n $i:$start:$(( start + 7 )) -c $i:part-$i"
			[ $(( i % 3 )) -eq 0 ] && arguments="$arguments -t $i:$bfs_type"
			i=$(( i + 1 ))
		done
		# shellcheck disable=SC2086
		new_disk "count$count" 2M $arguments
		check "$count partitions" same_as_sgdisk "count$count"
	done
}

new_several_disk
case "$part" in
tables)
	new_disk one 1M -n 1:34:2000 -t 1:8300 -c 1:root
	check "one partition" same_as_sgdisk one
	check "several partitions with every kind of name" \
		same_as_sgdisk several
	check_counts 2 17 64
	# a table of 256 entries, used at its far end
	new_disk large 2M -S 256 -n 1:100:199 -c 1:first -n 200:200:299 \
		-c 200:middle -n 256:300:399 -t 256:$bfs_type -c 256:"the 256th"
	check "a table of 256 entries" same_as_sgdisk large
	finish
	exit ;;
full-tables)
	check_counts 127 128
	finish
	exit ;;
damage) ;;
*)
	echo "gpt_sgdisk_test.sh: no part $part" >&2
	exit 64 ;;
esac

# damage at the front is repaired from the copies at the end
copy_disk several primary-header
damage_header primary-header 1
check "a damaged primary header: the backup" \
	same_as_sgdisk primary-header several
check "a damaged primary header: recognized as dirty" \
	logged primary-header "dirty header"
check "a damaged primary header: priority 0.75" \
	logged primary-header "  priority: 750"

copy_disk several primary-array
zero_blocks primary-array 2 1
check "a damaged primary array: the backup array" \
	same_as_sgdisk primary-array several
check "a damaged primary array: a sound header" \
	logged primary-array "  priority: 960"

# (with the protective MBR left, the PC partition map would claim the disk)
copy_disk several primary-table
zero_blocks primary-table 0 34
check "the whole primary table destroyed" same_as_sgdisk primary-table several

copy_disk several backup-header
zero_blocks backup-header "$(last_sector several)" 1
check "a destroyed backup header" same_as_sgdisk backup-header several
check "a destroyed backup header: the primary suffices" \
	logged backup-header "  priority: 960"

copy_disk several both-headers
damage_header both-headers 1
damage_header both-headers "$(last_sector several)"
check "both headers damaged: no GPT" not_gpt both-headers

copy_disk several both-arrays
zero_blocks both-arrays 2 1
zero_blocks both-arrays "$(( $(last_sector several) - 32 ))" 1
check "both arrays damaged: no GPT" not_gpt both-arrays

# a disk that grew after partitioning keeps its backup where it was
copy_disk several grown
truncate -s 6M "$work/grown"
check "a moved backup header" same_as_sgdisk grown several
check "a moved backup header is logged" logged grown \
	"gpt: alternate header not in last block (8191 vs. 12287)"
copy_disk grown grown-primary
damage_header grown-primary 1
check "a moved backup without the primary is not found" not_gpt grown-primary
copy_disk grown moved-back
sgdisk -e "$work/moved-back" >/dev/null 2>&1
check "a backup moved to the end" same_as_sgdisk moved-back several
check "a backup moved to the end is not logged" not_logged moved-back \
	"alternate header not in last block"

# a disk cut short loses its backup and the partitions beyond its end
copy_disk several cut
truncate -s 3M "$work/cut"
check "a cut disk keeps the partitions inside it" \
	same_as_sgdisk cut several --within $(( 3 * 1024 * 1024 ))
check "a cut disk logs the partitions beyond its end" logged cut \
	"efi_gpt: child partition exceeds existing space (ends at block 6183)"

# 4096-byte blocks: sgdisk writes 512-byte sectors only, so its table is
# written anew for 4096-byte blocks with the same block numbers
fixtures blocks "$work/several" "$work/large-blocks" 4096
check "4096-byte blocks" probe_same_as_sgdisk large-blocks 4096 several
copy_disk large-blocks large-blocks-damaged
damage_header large-blocks-damaged 1 4096
check "4096-byte blocks with a damaged primary header" \
	probe_same_as_sgdisk large-blocks-damaged 4096 several
check "the probe reads 512-byte disks as the loader does" \
	probe_same_as_sgdisk several 512 several

finish
