#!/bin/sh
# loader-host ls, cat and put on FAT32 images made by mkfs.fat and mtools:
# the tree and the bytes the loader sees are the ones mdir and the host
# copies give, for three cluster sizes, code page 437 names and a directory
# of many clusters; files put through the loader are what mtype reads and
# leave volumes fsck.fat finds clean, also when the volume fills up or a
# directory grows, and carry the time of the put; without --writable
# nothing changes. Damaged chains and names end reads or are skipped.
# usage: fat_commands_test.sh LOADER_HOST
set -u
loader="$1"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../../../support/checks.sh"
. "$here/fat_fixtures.sh"
cd "$work"

run() { run_program "$loader" "$@"; }
same_bytes() { cmp -s "$1" "$2"; }
tree_matches() {
	python3 "$here/fat_tree_check.py" "$loader" "$1" "$2" >tree.out 2>&1 \
		&& return 0
	sed 's/^/    /' tree.out
	return 1
}

# the whole tree, listed and read, at three cluster sizes
fat_make_tree small.img 64M 1 small
fat_make_tree medium.img 300M 8 medium
fat_make_tree large.img 2100M 64 large
for image in small medium large; do
	check "ls -R and cat of $image.img match mdir and the host files" \
		tree_matches "$image.img" "$image"
done

# the text form, one entry per line
run --disk small.img ls /UNKNOWN/DIR1
check "ls of a directory succeeds" status_is 0
check "ls lists one line per entry" [ "$(wc -l <"$work/out")" -eq 2 ]
check "ls gives type, size, inode and name" \
	grep -qE '^d 0 [0-9]+ SUB2$' "$work/out"
run --disk small.img ls -R "/UNKNOWN/DIR1"
check "ls -R names entries by their paths below PATH" \
	grep -qE '^f 1234 [0-9]+ SUB2/DEEP3/deep file\.txt$' "$work/out"
run --disk small.img ls "/UNKNOWN/DIR1/SUB2/DEEP3/DEEP FILE.TXT"
check "ls of a file lists the file" \
	grep -qE '^f 1234 [0-9]+ /UNKNOWN/DIR1/SUB2/DEEP3/DEEP FILE\.TXT$' \
	"$work/out"

# the root lists the volumes, a bare tar archive among them
mkdir -p archive/system
printf 'kernel' >archive/system/kernel
ln -s system/kernel archive/kernel-link
tar -C archive -czf archive.tgz system kernel-link
run --disk small.img --disk archive.tgz --disk medium.img ls --json /
check "ls / succeeds" status_is 0
check "ls / lists every volume" python3 -c '
import json, sys
volumes = json.load(open(sys.argv[1]))
assert [v["type"] for v in volumes] == ["dir"] * 3, volumes
assert [v["path"] for v in volumes].count("/UNKNOWN") == 2, volumes
' "$work/out"
tar_volume=$(python3 -c '
import json, sys
print([v["path"] for v in json.load(open(sys.argv[1]))][1])' "$work/out")
run --disk small.img --disk archive.tgz ls --json -R "$tar_volume"
check "ls --json gives links with their targets" python3 -c '
import json, sys
entries = {e["path"].split("/", 2)[2]: e for e in json.load(open(sys.argv[1]))}
assert entries["kernel-link"]["type"] == "link", entries
assert entries["kernel-link"]["target"] == "system/kernel", entries
assert entries["system/kernel"]["size"] == 6, entries
assert "target" not in entries["system/kernel"], entries
' "$work/out"
run --disk small.img --disk archive.tgz ls -R "$tar_volume"
check "ls shows link targets" out_has "kernel-link -> system/kernel"

# failures
run --disk small.img ls /UNKNOWN/NOWHERE
check "ls of a missing path fails" status_is 1
check "and says why" \
	err_has "loader-host: ls: /UNKNOWN/NOWHERE: STATUS_NO_SUCH_ENTRY: No such file or directory"
run --disk small.img cat /UNKNOWN/DIR1
check "cat of a directory fails" status_is 1
check "and says why" err_has "STATUS_IS_A_DIRECTORY"
run --disk small.img ls --bogus /
check "ls with an unknown option fails" status_is 64
run ls /
check "ls without a disk fails" status_is 64
check "and asks for one" err_has "ls needs at least one --disk IMAGE"
run --disk small.img cat
check "cat without PATH fails" status_is 64

# writing: refused without --writable, and then nothing changes
fat_format put.img 64M 1 -n PUT
mmd -i put.img ::SUB
before=$(sha256sum <put.img)
printf 'K' >one.txt
run_program sh -c '"$0" --disk put.img put /UNKNOWN/ONE.TXT <one.txt' \
	"$loader"
check "put without --writable fails" status_is 1
check "as the disk refuses writes" err_has "STATUS_READ_ONLY"
check "and leaves the image unchanged" \
	[ "$(sha256sum <put.img)" = "$before" ]

# one byte: the first free cluster, marked in both FATs, counted in the
# FS-information sector, named in the entry.
# fields IMAGE CLUSTER: the first free cluster, the FS-information sector's
# free count and next-free hint, and CLUSTER's entry in each FAT
fields() {
	python3 - "$1" "$2" <<'END'
import struct, sys
image = open(sys.argv[1], "rb").read(4 << 20)
cluster = int(sys.argv[2])
bps, spc, reserved, fats = struct.unpack_from("<HBHB", image, 11)
per_fat, = struct.unpack_from("<I", image, 36)
fsinfo, = struct.unpack_from("<H", image, 48)
def entry(fat, cluster):
    return struct.unpack_from("<I", image,
        (reserved + fat * per_fat) * bps + 4 * cluster)[0]
free = next(c for c in range(2, per_fat * bps // 4) if entry(0, c) == 0)
count, hint = struct.unpack_from("<II", image, fsinfo * bps + 488)
print(free, count, hint, " ".join("%#x" % entry(f, cluster)
    for f in range(fats)))
END
}
set -- $(fields put.img 2)
cluster=$1
count=$2
run_program sh -c '"$0" --writable --disk put.img put /UNKNOWN/ONE.TXT \
	<one.txt' "$loader"
check "put of one byte succeeds" status_is 0
set -- $(fields put.img "$cluster")
check "takes the first free cluster, marked in both FATs" \
	[ "$4 $5" = "0xffffff8 0xffffff8" ]
check "and counts it in the FS-information sector" \
	[ "$2 $3" = "$((count - 1)) $cluster" ]
mtype -i put.img ::ONE.TXT >one.read
check "mtype reads the byte" same_bytes one.txt one.read
mdir -i put.img -a :: >mdir.out
check "mdir lists the file with its size" grep -qE '^ONE +TXT +1 ' mdir.out
check "fsck.fat finds the volume clean" fsck_clean put.img

fat_random big.bin 300001
run_program sh -c '"$0" --writable --disk put.img put /UNKNOWN/SUB/BIG.BIN \
	<big.bin' "$loader"
check "put of many clusters succeeds" status_is 0
mtype -i put.img ::SUB/BIG.BIN >big.read
check "mtype reads what was put" same_bytes big.bin big.read
run --disk put.img cat /UNKNOWN/SUB/BIG.BIN
check "cat reads it back" same_bytes big.bin "$work/out"
check "fsck.fat finds the volume still clean" fsck_clean put.img

: >empty.txt
run_program sh -c '"$0" --writable --disk put.img put /UNKNOWN/EMPTY.TXT \
	<empty.txt' "$loader"
check "put of nothing makes an empty file" status_is 0
run --disk put.img ls /UNKNOWN/EMPTY.TXT
check "of size 0" grep -qE '^f 0 0 /UNKNOWN/EMPTY\.TXT$' "$work/out"

for name in ONE.TXT one.txt lower.txt TOOLONGNAME.TXT NOWHERE/X.TXT; do
	run_program sh -c '"$0" --writable --disk put.img put "/UNKNOWN/$1" \
		<one.txt' "$loader" "$name"
	check "put of $name fails" status_is 1
done
check "an unknown directory is named" err_has "STATUS_NO_SUCH_ENTRY"
check "fsck.fat finds the volume clean after the refusals" fsck_clean put.img

# a volume that fills up takes what fits, and stays clean
fat_make_nearly_full full.img
fat_random three.bin 1536
run_program sh -c '"$0" --writable --disk full.img put /UNKNOWN/THREE.BIN \
	<three.bin' "$loader"
check "put on a full volume fails" status_is 1
check "with the space that was left" \
	err_has "STATUS_NO_SPACE: No space left on device (1024 bytes written)"
mtype -i full.img ::THREE.BIN >three.read
head -c 1024 three.bin >three.expected
check "the file holds what fitted" same_bytes three.expected three.read
check "fsck.fat finds the full volume clean" fsck_clean full.img

# names of code page 437 bytes, long names; a directory of 300 long names
# in clusters of 512 bytes, listed whole
fat_make_names names.img
check "ls -R and cat of names.img match mdir" tree_matches names.img names
fat_make_long_directory longdir.img 300
check "ls -R and cat of longdir.img match mdir" tree_matches longdir.img \
	longdir

# the stamps of a file put through the loader: the system clock's time
fat_format stamp.img 64M 1
before=$(date -u +%s)
run_program sh -c '"$0" --writable --disk stamp.img put /UNKNOWN/STAMP.TXT \
	<one.txt' "$loader"
after=$(date -u +%s)
check "put stamps a file" status_is 0
stamped() {
	line=$(mdir -i stamp.img ::STAMP.TXT | grep '^STAMP ')
	stamp=$(echo "$line" | awk '{ print $4 " " $5 }')
	seconds=$(date -u -d "$stamp" +%s) || return 1
	# mdir shows minutes
	[ "$seconds" -ge $((before - before % 60)) ] \
		&& [ "$seconds" -le "$after" ] && return 0
	echo "    $line: not between $(date -u -d @"$before") and" \
		"$(date -u -d @"$after")"
	return 1
}
check "with the time of the put, in UTC" stamped

# a directory whose only cluster is full grows by one, zeroed
fat_make_exact grow.img
for file in E14 E15 E16; do
	printf '%s\n' "$file" >"$file.txt"
	run_program sh -c '"$0" --writable --disk grow.img put \
		"/UNKNOWN/EXACT/$1.TXT" <"$1.txt"' "$loader" "$file"
	check "put of EXACT/$file.TXT succeeds" status_is 0
	mtype -i grow.img "::EXACT/$file.TXT" >"$file.read"
	check "mtype reads EXACT/$file.TXT" same_bytes "$file.txt" "$file.read"
done
check "mdir lists all 16 files" \
	[ "$(mdir -i grow.img -b ::EXACT | wc -l)" -eq 16 ]
check "fsck.fat finds the grown directory clean" fsck_clean grow.img

# entries that follow an end mark survive a creation
fat_make_after_end_mark after-end.img
run_program sh -c '"$0" --writable --disk after-end.img put \
	/UNKNOWN/DIR/NEW.TXT <one.txt' "$loader"
check "put before entries beyond the end mark succeeds" status_is 0
check "mdir lists them after the new file" \
	[ "$(mdir -i after-end.img -b ::DIR | tr '\n' ' ')" \
		= "::/DIR/A.TXT ::/DIR/NEW.TXT ::/DIR/C.TXT " ]
mtype -i after-end.img ::DIR/C.TXT >c.read
check "the file beyond the end mark keeps its bytes" \
	[ "$(cat c.read)" = "c" ]
check "fsck.fat finds that volume clean" fsck_clean after-end.img

# 2 GiB claimed by one cluster linked to itself, on a volume of 1.6 MB
# (which mtools takes for FAT12 and cannot write to)
rm -f loop.img
mkfs.fat -F 32 -s 1 -C loop.img 1600 >/dev/null 2>&1
python3 "$here/fat_patch.py" loop.img looped-file LOOP.BIN $((2 << 30))
run --disk loop.img cat /UNKNOWN/LOOP.BIN
check "cat of a file that claims more than the volume fails" status_is 1
check "at once" [ "$(wc -c <"$work/out")" -eq 0 ]
check "as bad data" err_has "STATUS_BAD_DATA"

# a "." entry renamed to spaces, and a directory renamed "./", are not
# listed: no listing descends into a directory again, nor lists an entry
# that cannot be looked up
fat_make_names dots.img
python3 "$here/fat_patch.py" dots.img rename DOTS/SUB/. ""
python3 "$here/fat_patch.py" dots.img rename LONG ./
run --disk dots.img --log "$work/dots.log" ls -R /UNKNOWN
check "ls -R of renamed entries succeeds" status_is 0
check "and lists the others only" [ "$(sed 's/^[dfl] [0-9]* [0-9]* //' \
	"$work/out" | sort | tr '\n' '|')" \
	= "DOTS|DOTS/INSIDE.TXT|DOTS/SUB|ÉTÉ.TXT|" ]
check "and logs what it skipped" grep -qF 'fat: entry ' "$work/dots.log"

# a directory whose first cluster holds no data is corrupt, not empty; the
# ".." of a directory below the root (cluster 0) still leads to the root
fat_make_names nocluster.img
python3 "$here/fat_patch.py" nocluster.img cluster DOTS 0x0ffffff0
run --disk nocluster.img ls /UNKNOWN/DOTS
check "ls of a directory without a cluster fails" status_is 1
check "as bad data" err_has "STATUS_BAD_DATA"
run --disk nocluster.img ls /UNKNOWN/LONG/..
check "ls of .. of a top directory succeeds" status_is 0
check "and lists the root" out_has "ÉTÉ.TXT"

"$loader" --help >"$work/out" 2>&1
check "--help shows ls" out_has "ls [--json] [-R] PATH"
check "--help shows cat" out_has "cat PATH"
check "--help shows put" out_has "put PATH"

finish
