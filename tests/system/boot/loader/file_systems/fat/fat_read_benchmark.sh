#!/bin/sh
# Reading a 64 MiB file from FAT32: loader-host cat against mtype of the
# same file and dd of its raw bytes, each the best of five runs with the
# image in the page cache. A benchmark, not a test: it prints the times and
# the two ratios and fails only when the bytes differ.
# usage: fat_read_benchmark.sh LOADER_HOST [SECTORS_PER_CLUSTER]
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
	echo "usage: fat_read_benchmark.sh LOADER_HOST [SECTORS_PER_CLUSTER]" \
		"(make build makes build/host/loader-host)" >&2
	exit 1
fi
# the work is done in a directory of its own
loader=$(realpath "$1")
sectors="${2:-8}"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fat_fixtures.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# a FAT32 volume needs 65525 clusters; the file takes 64 MiB of it
size=$(( (65600 * 512 * sectors + (64 << 20)) / 1048576 + 16 ))M
fat_format bench.img "$size" "$sectors"
fat_random file.bin $((64 << 20))
mcopy -i bench.img file.bin ::FILE.BIN
expected=$(sha256sum <file.bin)

# on a fresh volume mcopy puts the file in one run from cluster 3 on
offset=$(python3 - bench.img <<'END'
import struct, sys
sector = open(sys.argv[1], "rb").read(512)
bps, spc, reserved, fats = struct.unpack_from("<HBHB", sector, 11)
per_fat, = struct.unpack_from("<I", sector, 36)
print((reserved + fats * per_fat + spc) * bps)
END
)

# best_of COMMAND...: the shortest wall time of five runs, in seconds
best_of() {
	best=""
	for run in 1 2 3 4 5; do
		start=$(date +%s%N)
		"$@" >out.bin
		end=$(date +%s%N)
		time=$((end - start))
		if [ -z "$best" ] || [ "$time" -lt "$best" ]; then
			best=$time
		fi
	done
	if [ "$(sha256sum <out.bin)" != "$expected" ]; then
		echo "fat_read_benchmark: $1 read other bytes" >&2
		exit 1
	fi
	echo "$best"
}

loader_cat() { "$loader" --disk bench.img cat /UNKNOWN/FILE.BIN; }
mtools_type() { mtype -i bench.img ::FILE.BIN; }
raw_bytes() {
	dd if=bench.img bs=65536 iflag=skip_bytes,count_bytes skip="$offset" \
		count=$((64 << 20)) status=none
}

cat bench.img >/dev/null
loader_time=$(best_of loader_cat)
mtype_time=$(best_of mtools_type)
dd_time=$(best_of raw_bytes)

awk -v l="$loader_time" -v m="$mtype_time" -v d="$dd_time" \
	-v c=$((512 * sectors)) 'BEGIN {
	printf "64 MiB file, clusters of %d bytes (best of 5 runs)\n", c
	printf "  loader-host cat  %8.3f s  %7.1f MiB/s\n", l / 1e9, 64e9 / l
	printf "  mtype            %8.3f s  %7.1f MiB/s\n", m / 1e9, 64e9 / m
	printf "  dd               %8.3f s  %7.1f MiB/s\n", d / 1e9, 64e9 / d
	printf "  loader-host cat / mtype  %.2f\n", l / m
	printf "  loader-host cat / dd     %.2f\n", l / d
}'
