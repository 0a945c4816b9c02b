#!/bin/sh
# PC partition tables written by sfdisk, scanned by loader-host: the loader
# finds every partition sfdisk lists, at the same offset, with the same size
# and type, and nothing else. Entries sfdisk refuses to write (overlapping,
# beyond the disk) are patched in with dd, and the loader's list is compared
# with what it must make of them.
# usage: intel_sfdisk_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

# The loader's name of each type byte these disks use.
type_name() {
	case "$1" in
		5|f|85) echo "Intel Extended Partition" ;;
		7) echo "Windows NT, OS/2 IFS, Advanced Unix" ;;
		b) echo "FAT 32-bit" ;;
		c) echo "FAT 32-bit, LBA-mapped" ;;
		e) echo "FAT 16-bit, LBA-mapped" ;;
		82) echo "Linux swap" ;;
		83) echo "Linux native" ;;
		8e) echo "Linux LVM" ;;
		a9) echo "NetBSD" ;;
		eb) echo "Be File System" ;;
		fd) echo "Linux raid auto" ;;
		*) echo "Unrecognized Type 0x$1" ;;
	esac
}

# sfdisk's partitions as sorted "offset size type name" lines.
sfdisk_list() {
	sfdisk --json "$1" | awk '
		/"start":/ { gsub(/[^0-9]/, ""); start = $0 }
		/"size":/ { gsub(/[^0-9]/, ""); size = $0 }
		/"type":/ { sub(/.*"type": *"/, ""); sub(/".*/, ""); print start, size, $0 }
	' | while read -r start size type; do
		echo "$((start * 512)) $((size * 512)) $(type_name "$type")"
	done | sort -n
}

# The loader's partitions in the same form; fails when loader-host does.
loader_list() {
	"$loader" --disk "$1" partitions --json >"$work/json" 2>"$work/err" \
		</dev/null || { cat "$work/err"; return 1; }
	awk '
		/"offset":/ { gsub(/[^0-9-]/, ""); offset = $0 }
		/"size":/ { gsub(/[^0-9-]/, ""); size = $0 }
		/"type":/ { sub(/.*"type": *"?/, ""); sub(/"?,? *$/, ""); print offset, size, $0 }
	' "$work/json" | sort -n
}

# Compares the loader's list of the image with the expected list on
# standard input.
check_list() { check "$1" same_list "$2"; }
same_list() { loader_list "$1" >"$work/found" && same_as found; }

# Partitions the image with the sfdisk script on standard input.
make_disk() {
	image="$work/$1.img"
	rm -f "$image"
	truncate -s "$2" "$image"
	if ! sfdisk --quiet --no-reread --no-tell-kernel "$image" \
			>"$work/sfdisk.out" 2>&1; then
		cat "$work/sfdisk.out"
		fail "$1: sfdisk refused the layout"
		return 1
	fi
}

# Checks the loader against sfdisk's own list of the image; a list of
# fewer partitions than expected means the layout did not come out.
check_against_sfdisk() {
	name="$1"
	count="$2"
	image="$work/$name.img"
	sfdisk_list "$image" >"$work/sfdisk.list"
	if [ "$(wc -l <"$work/sfdisk.list")" -ne "$count" ]; then
		fail "$name: sfdisk lists $(wc -l <"$work/sfdisk.list") partitions, not $count"
		return
	fi
	check_list "$name" "$image" <"$work/sfdisk.list"
}

# Writes the 32-bit little-endian value at the byte position of the image.
poke32() {
	value=$3
	i=0
	while [ $i -lt 4 ]; do
		printf "\\$(printf '%03o' $((value & 255)))"
		value=$((value >> 8))
		i=$((i + 1))
	done | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Sets start and size (in blocks) of entry INDEX of the table at block
# TABLE.
set_entry() {
	poke32 "$1" $(($2 * 512 + 446 + $3 * 16 + 8)) "$4"
	poke32 "$1" $(($2 * 512 + 446 + $3 * 16 + 12)) "$5"
}

# Writes the sfdisk lines of COUNT logical partitions of growing sizes and
# changing types.
logicals() {
	i=0
	while [ $i -lt "$1" ]; do
		type=$(echo 83 7 c 82 eb 8e fd a9 b e | cut -d' ' -f$((i % 10 + 1)))
		echo "size=$((2048 + i * 8)), type=$type"
		i=$((i + 1))
	done
}


if make_disk one-primary 8M <<'END'
label: dos
start=2048, size=4096, type=83
END
then check_against_sfdisk one-primary 1; fi

if make_disk four-primaries 64M <<'END'
label: dos
start=2048, size=20480, type=83
start=22528, size=30000, type=7, bootable
start=52528, size=40000, type=c
start=100000, size=31072, type=82
END
then check_against_sfdisk four-primaries 4; fi

# three primaries and an extended partition with the longest chain sfdisk
# writes
{ cat <<'END'
label: dos
start=2048, size=8192, type=83
start=10240, size=8192, type=b
start=18432, size=8192, type=eb
start=26624, type=f
END
logicals 56; } >"$work/layout"
if make_disk many-logicals 256M <"$work/layout"; then
	check_against_sfdisk many-logicals 60
fi

# the other extended types, in the second entry
for extended in 5 85; do
	{ cat <<END
label: dos
start=2048, size=2048, type=83
start=4096, size=100000, type=$extended
start=104096, size=2048, type=c
start=106144, size=2048, type=a9
END
	logicals 12; } >"$work/layout"
	if make_disk "extended-$extended" 64M <"$work/layout"; then
		check_against_sfdisk "extended-$extended" 16
	fi
done

# positions beyond 32 bits of bytes, on a sparse image of the largest size
# the table can describe
if make_disk large 2199023255040 <<'END'
label: dos
start=2048, size=2048, type=83
start=4000000000, size=200000000, type=7
start=3000000000, size=900000000, type=f
start=4096, size=100000, type=83
size=100000, type=8e
size=100000, type=83
END
then check_against_sfdisk large 6; fi

# Overlapping primaries: the one that starts first is cut where the next
# begins, also when it contains the next one.
if make_disk overlapping 64M <<'END'
label: dos
start=2048, size=4096, type=83
start=8192, size=4096, type=7
start=16384, size=8192, type=c
start=32768, size=4096, type=82
END
then
	image="$work/overlapping.img"
	set_entry "$image" 0 0 2048 8192
	set_entry "$image" 0 2 16384 40000
	check_list overlapping "$image" <<END
$((2048 * 512)) $((6144 * 512)) Linux native
$((8192 * 512)) $((4096 * 512)) Windows NT, OS/2 IFS, Advanced Unix
$((16384 * 512)) $((16384 * 512)) FAT 32-bit, LBA-mapped
$((32768 * 512)) $((4096 * 512)) Linux swap
END
fi

# Primaries beyond the disk: one running past the end is shortened, one
# that starts at or after it is dropped alone.
if make_disk out-of-range 64M <<'END'
label: dos
start=2048, size=4096, type=83
start=8192, size=4096, type=7
start=16384, size=4096, type=c
start=24576, size=4096, type=82
END
then
	image="$work/out-of-range.img"
	sectors=$((64 * 2048))
	set_entry "$image" 0 1 $((sectors - 1000)) 5000
	set_entry "$image" 0 2 "$sectors" 100
	set_entry "$image" 0 3 4294967295 4294967295
	check_list out-of-range "$image" <<END
$((2048 * 512)) $((4096 * 512)) Linux native
$(((sectors - 1000) * 512)) $((1000 * 512)) Windows NT, OS/2 IFS, Advanced Unix
END
fi

# A logical partition outside the disk invalidates the whole map: the disk
# is kept whole, without a partition type.
{ cat <<'END'
label: dos
start=2048, size=4096, type=83
start=6144, size=2048, type=7
start=8192, size=2048, type=c
start=10240, type=f
END
logicals 3; } >"$work/layout"
if make_disk logical-outside 64M <"$work/layout"; then
	image="$work/logical-outside.img"
	# the first record's link gives the second record's place in the
	# extended partition
	link=$(od -An -tu4 -j $((10240 * 512 + 446 + 16 + 8)) -N4 "$image")
	set_entry "$image" $((10240 + link)) 0 $((64 * 2048)) 100
	check_list logical-outside "$image" <<END
0 $((64 * 1024 * 1024)) null
END
fi

# Logical partitions beyond their extended partition (sectors 6144 to
# 22528), but inside the disk: one that starts after its end is dropped
# alone, one that runs past its end is shortened.
{ cat <<'END'
label: dos
start=2048, size=4096, type=83
start=6144, size=16384, type=f
start=24576, size=2048, type=c
start=26624, size=2048, type=82
END
logicals 3; } >"$work/layout"
if make_disk logical-beyond-extended 64M <"$work/layout"; then
	image="$work/logical-beyond-extended.img"
	u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
	# each record's link gives the next record's place in the extended
	# partition; its data entry's start counts from the record itself
	second=$((6144 + $(u32 "$image" $((6144 * 512 + 446 + 16 + 8)))))
	third=$((6144 + $(u32 "$image" $((second * 512 + 446 + 16 + 8)))))
	first_data=$((6144 + $(u32 "$image" $((6144 * 512 + 446 + 8)))))
	first_size=$(u32 "$image" $((6144 * 512 + 446 + 12)))
	third_data=$((third + $(u32 "$image" $((third * 512 + 446 + 8)))))
	set_entry "$image" "$second" 0 $((23000 - second)) 100
	set_entry "$image" "$third" 0 $((third_data - third)) \
		$((22528 + 1000 - third_data))
	check_list logical-beyond-extended "$image" <<END
$((2048 * 512)) $((4096 * 512)) Linux native
$((6144 * 512)) $((16384 * 512)) Intel Extended Partition
$((first_data * 512)) $((first_size * 512)) Linux native
$((third_data * 512)) $(((22528 - third_data) * 512)) FAT 32-bit, LBA-mapped
$((24576 * 512)) $((2048 * 512)) FAT 32-bit, LBA-mapped
$((26624 * 512)) $((2048 * 512)) Linux swap
END
fi

finish
