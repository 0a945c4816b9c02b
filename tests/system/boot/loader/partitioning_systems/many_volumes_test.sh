#!/bin/sh
# Many volumes on one disk: 80 BFS volumes in the partitions of a GPT made
# by sgdisk, each holding a file of its own, and one partition that holds no
# file system. loader-host mounts every volume and still opens and reads
# the files of the first and the last ones; the partition it cannot mount
# is named in the log.
# usage: many_volumes_test.sh LOADER_HOST MKBFS
set -u
loader="$1"
mkbfs="$2"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" "$@"; }
out_is() { [ "$(cat "$work/out")" = "$1" ]; }

cd "$work"
count=80
sectors=1024
bfs_type=42465331-3BA3-10F1-802A-4B656C766F21
# the broken partition follows the volumes
broken=$((count + 1))
start_of() { echo $((2048 + ($1 - 1) * sectors)); }

set --
i=1
while [ $i -le $broken ]; do
	start=$(start_of $i)
	set -- "$@" -n "$i:$start:$((start + sectors - 1))" -t "$i:$bfs_type" \
		-c "$i:V$i"
	i=$((i + 1))
done
truncate -s 48M disk.img
sgdisk -a 1 "$@" -c "$broken:broken" disk.img >/dev/null

i=1
while [ $i -le $count ]; do
	mkdir -p "tree$i"
	echo "volume $i" >"tree$i/n.txt"
	"$mkbfs" --name "V$i" --size $((sectors * 512)) \
		--partition-offset $(($(start_of $i) * 512)) "tree$i" disk.img \
		>/dev/null || echo "mkbfs failed on volume $i"
	i=$((i + 1))
done

run --disk disk.img ls /
check "ls / succeeds" status_is 0
check "every volume is mounted" [ "$(grep -c ' V[0-9]*$' out)" -eq "$count" ]

for volume in 1 63 64 79 80; do
	run --disk disk.img cat "/V$volume/n.txt"
	check "the file of volume $volume is read" out_is "volume $volume"
done

run --log log.txt --disk disk.img cat /V80/n.txt
check "the file of the last volume is read with a log" out_is "volume 80"
offset=$(($(start_of $broken) * 512))
check "the partition without a file system is named in the log" \
	grep -qF "\"broken\" (offset $offset, size $((sectors * 512))) not mounted by any file system: " log.txt

finish
