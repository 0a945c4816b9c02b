#!/bin/sh
# loader-host ls, cat and put: volumes of the same name told apart by their
# partitions ("@ID/PATH"), partitions that cannot be mounted said on
# standard error, refused writes explained; on damaged volumes and into
# outputs that fail:
# a directory listed inside itself is reported, not descended into again;
# a directory that cannot be read is reported, not shown as empty; output
# that cannot be written (a full disk, a closed pipe) never ends in exit 0.
# The volumes are made with mkfs.fat + mtools and mkbfs, bytes patched
# where the tools cannot make the damage.
# usage: volume_commands_test.sh LOADER_HOST MKBFS
set -u
loader="$1"
mkbfs="$2"
. "$(dirname "$0")/../../../../support/checks.sh"
export MTOOLS_SKIP_CHECK=1
cd "$work"

run() { run_program "$loader" "$@"; }
lines_of() { grep -c "$1" "$work/out"; }
out_is() { [ "$(cat "$work/out")" = "$1" ]; }
err_is() { [ "$(cat "$work/err")" = "$1" ]; }
valid_json() { python3 -c 'import json, sys; json.load(sys.stdin)' <"$work/out"; }

# patch IMAGE PYTHON: runs PYTHON with the image's bytes in `data` (a
# bytearray) and writes them back.
patch() {
	python3 - "$1" "$2" <<'END'
import struct, sys
path, code = sys.argv[1], sys.argv[2]
data = bytearray(open(path, "rb").read())
exec(code)
open(path, "wb").write(data)
END
}

# FAT32 volume holding D/E and D/F.TXT
truncate -s 40M fat.img
mkfs.fat -F 32 -s 1 fat.img >/dev/null
mmd -i fat.img ::/D ::/D/E
printf 'text' >f.txt
mcopy -i fat.img f.txt ::/D/F.TXT

# E's entry points at D's clusters: E is D, listed inside itself.
cp fat.img loop.img
patch loop.img '
d = data.find(b"D          \x10")
e = data.find(b"E          \x10")
data[e + 20:e + 22] = data[d + 20:d + 22]
data[e + 26:e + 28] = data[d + 26:d + 28]'
# D's "." entry renamed to eleven spaces: an entry without a name.
cp fat.img blank.img
patch blank.img '
i = data.find(b".          \x10")
data[i:i + 11] = b" " * 11'

run --disk loop.img ls -R /
check "a directory inside itself fails the listing" status_is 1
check "and is named" err_has "loader-host: ls: /UNKNOWN/D/E: STATUS_BAD_DATA: Bad data (a directory this listing is already inside; not listed again)"
check "it is listed once" [ "$(lines_of ' UNKNOWN/D/E$')" -eq 1 ]
check "but not descended into" [ "$(lines_of 'UNKNOWN/D/E/')" -eq 0 ]
check "the rest of the listing goes on" out_has " UNKNOWN/D/F.TXT"
run --disk loop.img ls --json -R /UNKNOWN/D
check "the JSON listing fails the same way" status_is 1
check "and stays valid JSON" valid_json

run --disk blank.img ls -R /
check "a directory with a nameless entry is listed to its end" \
	sh -c '[ "$(cat "$1")" -le 1 ]' - "$work/status"
check "each of its paths once" \
	sh -c '[ "$(sort "$1" | uniq -d | wc -l)" -eq 0 ]' - "$work/out"
check "with its file" out_has " UNKNOWN/D/F.TXT"

# Two FAT32 volumes share the name UNKNOWN: "/" shows each with the
# partition it lives on, "@ID/PATH" reaches either; a blank disk beside them
# is said not to be mounted.
cp fat.img second.img
printf 'second' >s.txt
mcopy -i second.img s.txt ::/SECOND.TXT
truncate -s 1M blank-disk.img
run --disk fat.img --disk second.img --disk blank-disk.img ls /
check "two volumes of one name are listed" status_is 0
check "each with its partition" out_is "d 0 131072 @0 UNKNOWN
d 0 131072 @1 UNKNOWN"
check "the disk without a file system is named on standard error" err_is \
	"loader-host: ls: blank-disk.img: partition 2 (offset 0, size 1048576) not mounted by any file system: No such file or directory"
run --disk fat.img --disk second.img ls --json /
check "the JSON listing names the partitions" python3 -c '
import json, sys
volumes = json.load(open(sys.argv[1]))
assert [(v["path"], v["partition"]) for v in volumes] \
    == [("/UNKNOWN", 0), ("/UNKNOWN", 1)], volumes
' "$work/out"
run --disk fat.img --disk second.img cat @1/SECOND.TXT
check "@1/PATH reaches the second volume" out_is second
run --disk fat.img --disk second.img ls @0
check "@0 lists the first volume" out_has " D"
check "without the second's file" [ "$(lines_of SECOND)" -eq 0 ]
run --disk fat.img --disk second.img ls --json -R @1/
check "@1/ lists the second volume, paths as given" \
	out_has '{"path": "@1/SECOND.TXT", "type": "file", "size": 6'
run --disk fat.img --disk second.img ls /UNKNOWN/D
check "names still reach the first volume of that name" out_has " E"
while IFS='|' read -r path message; do
	run --disk fat.img --disk second.img ls "$path"
	check "$path fails" status_is 1
	check "$path is explained" err_has "loader-host: ls: $path: $message"
done <<'END'
@7/D|STATUS_NO_SUCH_ENTRY: No such file or directory ("@ID/PATH": the volume of partition ID; see ls /)
@x|STATUS_INVALID_ARGUMENT: Invalid Argument ("@ID/PATH": the volume of partition ID; see ls /)
@1/NOWHERE|STATUS_NO_SUCH_ENTRY: No such file or directory
END

# Refused writes say what to do: --writable, a volume the loader writes,
# an 8.3 name; and the path is shown whole, however long.
mkdir bfs-tree
printf 'x' >bfs-tree/x
"$mkbfs" --name small bfs-tree small-bfs.img
long=$(printf '/%0100d' $(seq 20))
while IFS='|' read -r title arguments message; do
	eval "set -- $arguments"
	"$loader" "$@" <s.txt >"$work/out" 2>"$work/err"
	echo $? >"$work/status"
	check "$title: fails" status_is 1
	check "$title: explained" err_has "$message"
done <<END
a read-only disk|--disk second.img put /UNKNOWN/NEW.TXT|loader-host: put: /UNKNOWN/NEW.TXT: STATUS_READ_ONLY: Read-only file system (the disk images are read-only: add --writable)
a read-only file system|--writable --disk small-bfs.img put /small/NEW|loader-host: put: /small/NEW: STATUS_READ_ONLY: Read-only file system (partition 0 holds a read-only file system, BFS Filesystem; the loader writes FAT32 only)
a read-only file system by partition|--disk small-bfs.img put @0/NEW|(partition 0 holds a read-only file system, BFS Filesystem; the loader writes FAT32 only)
a long name on FAT|--writable --disk second.img put @0/long-name.text|STATUS_UNSUPPORTED: Operation not supported (FAT32 creates 8.3 names only: 1 to 8 characters, a dot and up to 3 more, of capitals, digits, bytes from 0x80 and !#\$%&'()-@^_\`{}~)
a long path|--disk second.img cat /UNKNOWN$long|loader-host: cat: /UNKNOWN$long: STATUS_NAME_TOO_LONG
END
run_program sh -c '"$0" --writable --disk second.img put @0/NEW.TXT <"$1"' \
	"$loader" "$work/s.txt"
check "an 8.3 name is written on the volume chosen by partition" status_is 0
check "and read back" sh -c 'mtype -i second.img ::/NEW.TXT | cmp -s - s.txt'

# a tree deeper than a walk goes
deep=tree/deep
for i in $(seq 130); do deep="$deep/d"; done
mkdir -p "$deep"
printf 'x' >tree/top
dd if=/dev/urandom of=tree/big bs=1024 count=1024 status=none
mkdir tree/many
for i in $(seq 1500); do : >"tree/many/entry-with-a-long-name-number-$i"; done
"$mkbfs" --name vol tree bfs.img
run --disk bfs.img ls -R /vol/deep
check "a tree deeper than 128 directories fails the listing" status_is 1
check "at the level beyond" err_has "STATUS_NAME_TOO_LONG: File name too long (more than 128 directories deep)"
check "after listing the levels above" [ "$(lines_of '^d ')" -eq 128 ]

# A damaged directory is a failure, not an empty directory: the magic of
# the tree of "deep" (the second directory, whose tree follows the root's),
# and the key count of its first node.
tree_of_deep='
magic = struct.pack("<I", 0x69f6c2e8)
tree = data.find(magic, data.find(magic) + 1)'
cp bfs.img bad-header.img
patch bad-header.img "$tree_of_deep
data[tree:tree + 4] = bytes(4)"
cp bfs.img bad-node.img
patch bad-node.img "$tree_of_deep
data[tree + 1024 + 24:tree + 1024 + 26] = struct.pack('<H', 60000)"
for image in bad-header bad-node; do
	run --disk "$image.img" ls -R /
	check "$image: the listing fails" status_is 1
	check "$image: the directory is named" err_has "loader-host: ls: /vol/deep: "
	check "$image: the other entries are listed" out_has "f 1 "
	run --disk "$image.img" ls --json /vol/deep
	check "$image: ls of the directory fails" status_is 1
	check "$image: its JSON is still valid" valid_json
done

# Output that cannot be written: /dev/full takes nothing.
printf 'key value\n' >settings
while IFS='|' read -r title expected command; do
	eval "set -- $command"
	"$loader" "$@" >/dev/full 2>"$work/err"
	echo $? >"$work/status"
	check "$title into a full disk fails" status_is 1
	check "$title says so" err_has "$expected"
done <<END
cat|loader-host: cat: standard output: STATUS_NO_SPACE|--disk bfs.img cat /vol/top
ls|loader-host: ls: standard output: STATUS_NO_SPACE|--disk bfs.img ls -R /
ls --json|loader-host: ls: standard output: STATUS_NO_SPACE|--disk bfs.img ls --json /vol
partitions|loader-host: partitions: standard output: |--disk bfs.img partitions
settings|loader-host: settings: standard output: STATUS_NO_SPACE|settings settings
--help|loader-host: standard output: STATUS_NO_SPACE|--help
END
"$loader" --log /dev/full --disk bfs.img ls /vol >"$work/out" 2>"$work/err"
echo $? >"$work/status"
check "a log copy into a full disk fails the command" status_is 1
check "and says so" err_has "loader-host: --log: STATUS_NO_SPACE"
check "after the listing" out_has " top"

# A closed pipe: the reader takes one byte of output far larger than a
# pipe holds. With SIGPIPE at its default the signal ends the process; with
# it ignored the write fails, which gives a message and exit status 1.
# pipe_to_head IGNORE_SIGPIPE ARGUMENT...
pipe_to_head() {
	ignore="$1"
	shift
	(
		[ "$ignore" = yes ] && trap '' PIPE
		{ "$loader" "$@" 2>"$work/err"; echo $? >"$work/status"; } \
			| head -c 1 >/dev/null
	)
}
for command in "cat /vol/big" "ls -R /vol/many"; do
	pipe_to_head no --disk bfs.img $command
	check "$command into a closed pipe ends by SIGPIPE" status_is 141
	pipe_to_head yes --disk bfs.img $command
	check "$command into a closed pipe, SIGPIPE ignored, fails" status_is 1
	check "$command says so" err_has "standard output: STATUS_BROKEN_PIPE: Broken pipe"
done

finish
