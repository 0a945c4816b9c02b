#!/bin/sh
# Reading a 64 MiB file from FAT32: loader-host cat against mtype of the
# same file and dd bs=1M of its raw bytes, with the image in the page cache,
# each run a process of its own writing to /dev/null, the runs interleaved.
# A benchmark, not a test: it prints the times and the speed ratios (above
# 1: loader-host is faster) and fails only when the bytes differ.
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

loader_cat() { "$loader" --disk bench.img cat /UNKNOWN/FILE.BIN; }
mtools_type() { mtype -i bench.img ::FILE.BIN; }
raw_bytes() {
	dd if=bench.img bs=1M iflag=skip_bytes,count_bytes skip="$offset" \
		count=$((64 << 20)) status=none
}

# each reader gives the file's bytes once, checked; the timed runs write to
# /dev/null, so that no side pays for writing a host file
for reader in loader_cat mtools_type raw_bytes; do
	if [ "$($reader | sha256sum)" != "$expected" ]; then
		echo "fat_read_benchmark: $reader read other bytes" >&2
		exit 1
	fi
done

# wall_time COMMAND: nanoseconds of one run, process start included
wall_time() {
	start=$(date +%s%N)
	"$@" >/dev/null
	end=$(date +%s%N)
	echo $((end - start))
}

# the readers take turns, so that a change of the machine's load falls on
# all of them alike
runs=9
cat bench.img >/dev/null
: >times.txt
run=0
while [ $run -lt $runs ]; do
	for reader in loader_cat mtools_type raw_bytes; do
		echo "$reader $(wall_time $reader)" >>times.txt
	done
	run=$((run + 1))
done

python3 - times.txt $((512 * sectors)) $runs <<'END'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
	name, value = line.split()
	times.setdefault(name, []).append(int(value) / 1e9)
print("64 MiB file, clusters of %s bytes (median and best of %s interleaved "
	"runs, output to /dev/null)" % (sys.argv[2], sys.argv[3]))
for name, label in (("loader_cat", "loader-host cat"), ("mtools_type", "mtype"),
		("raw_bytes", "dd bs=1M")):
	median = statistics.median(times[name])
	print("  %-16s %8.3f s  %7.1f MiB/s  (best %.3f s)" % (label, median,
		64 / median, min(times[name])))
for name, label in (("mtools_type", "mtype"), ("raw_bytes", "dd")):
	print("  loader-host cat speed / %-5s median %.2f  best %.2f" % (label,
		statistics.median(times[name]) / statistics.median(times["loader_cat"]),
		min(times[name]) / min(times["loader_cat"])))
END
