#!/bin/sh
# loader-host partitions: disk images scanned as the loader scans its block
# devices, the partitions it keeps printed as text and as JSON.
# usage: partitions_command_test.sh LOADER_HOST MKBFS
set -u
loader="$1"
mkbfs="$2"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" "$@"; }

valid_json() { python3 -c 'import json, sys; json.load(sys.stdin)' <"$work/out"; }

cd "$work"
truncate -s 1M blank.img
: >empty.img

run --help
check "--help lists the command" out_has "partitions [--json]"
check "--help lists --block-size" out_has "--block-size N"

# A device without a partition map is kept whole.
run --disk blank.img partitions
check "a blank disk is listed" status_is 0
check "a blank disk as text" same_as out <<'END'
disk 0: blank.img (1048576 bytes, block size 512)
  id 0 parent - offset 0 size 1048576 block_size 512 type - name - content_type - file_system - partition_table no
END

run --disk blank.img --disk empty.img partitions --json
check "two blank disks" status_is 0
check "two blank disks as JSON" same_as out <<'END'
[
  {
    "disk": 0,
    "image": "blank.img",
    "disk_size": 1048576,
    "id": 0,
    "parent": null,
    "offset": 0,
    "size": 1048576,
    "block_size": 512,
    "type": null,
    "name": null,
    "content_type": null,
    "file_system": null,
    "is_partition_table": false
  },
  {
    "disk": 1,
    "image": "empty.img",
    "disk_size": 0,
    "id": 1,
    "parent": null,
    "offset": 0,
    "size": 0,
    "block_size": 512,
    "type": null,
    "name": null,
    "content_type": null,
    "file_system": null,
    "is_partition_table": false
  }
]
END

# A GPT disk: the disk itself is dropped, its partitions have no parent;
# names are escaped; the file system is the one the modules recognise.
truncate -s 8M gpt.img
tab=$(printf '\t')
sgdisk -n "1:2048:4095" -t "1:42465331-3BA3-10F1-802A-4B656C766F21" \
	-c "1:a\"b\\c${tab}d" -n 2:4096:8191 -t 2:0700 gpt.img >/dev/null
mkdir tree
"$mkbfs" --name vol --partition 1 tree gpt.img >/dev/null
run --disk gpt.img partitions --json
check "a GPT disk" status_is 0
check "the GPT disk is valid JSON" valid_json
check "the GPT disk's partitions" same_as out <<'END'
[
  {
    "disk": 0,
    "image": "gpt.img",
    "disk_size": 8388608,
    "id": 1,
    "parent": null,
    "offset": 1048576,
    "size": 1048576,
    "block_size": 512,
    "type": "Be File System",
    "name": "a\"b\\c\td",
    "content_type": null,
    "file_system": "BFS Filesystem",
    "is_partition_table": false
  },
  {
    "disk": 0,
    "image": "gpt.img",
    "disk_size": 8388608,
    "id": 2,
    "parent": null,
    "offset": 2097152,
    "size": 2097152,
    "block_size": 512,
    "type": "Windows data",
    "name": "",
    "content_type": null,
    "file_system": null,
    "is_partition_table": false
  }
]
END

# An MBR disk with an extended partition, after the GPT disk: ids go on,
# the extended partition holds a table and is its logical one's parent.
truncate -s 8M mbr.img
printf 'label: dos\nstart=2048, size=2048, type=83\nstart=4096, size=8192, type=5\nstart=6144, size=2048, type=c\n' \
	| sfdisk -q mbr.img
run --disk gpt.img --disk mbr.img partitions
check "GPT and MBR disks" status_is 0
check "the MBR disk follows the GPT disk" same_as out <<'END'
disk 0: gpt.img (8388608 bytes, block size 512)
  id 1 parent - offset 1048576 size 1048576 block_size 512 type "Be File System" name "a\"b\\c\td" content_type - file_system "BFS Filesystem" partition_table no
  id 2 parent - offset 2097152 size 2097152 block_size 512 type "Windows data" name "" content_type - file_system - partition_table no
disk 1: mbr.img (8388608 bytes, block size 512)
  id 4 parent - offset 1048576 size 1048576 block_size 512 type "Linux native" name - content_type - file_system - partition_table no
  id 6 parent 5 offset 3145728 size 1048576 block_size 512 type "FAT 32-bit, LBA-mapped" name - content_type - file_system - partition_table no
  id 5 parent - offset 2097152 size 4194304 block_size 512 type "Intel Extended Partition" name - content_type "Intel Extended Partition" file_system - partition_table yes
END

# GPTs nested in every partition of a GPT, 40 identical entries deep down
# the disk, before the GPT disk: the nested disk yields a bounded number of
# partitions, says what it dropped, and the GPT disk after it is listed as
# alone.
python3 "$(dirname "$0")/../../loader/partitioning_systems/gpt_fixtures.py" \
	nest nest.img 2048 40
without_ids() { sed 's/^  id [0-9]* parent [^ ]* /  /' "$1"; }
run --disk gpt.img partitions
without_ids out | sed 1d >alone
run_program timeout 60 "$loader" --log nested.log --disk nest.img \
	--disk gpt.img partitions
check "nested maps end" status_is 0
check "a device keeps at most 1024 partitions" \
	[ "$(sed -n '/^disk 0/,/^disk 1/p' out | grep -c '^  id ')" -eq 1024 ]
check "what was dropped is logged" grep -qF \
	"partitions dropped: 256 (a device holds at most 1024)" nested.log
check "what was not searched is logged" grep -qF \
	"partitions not searched for maps: 993 (maps nest at most 8 deep, at most 32 per device)" \
	nested.log
check "what was dropped is said on standard error, naming the disk" grep -qE \
	"^loader-host: partitions: nest.img: partition [0-9]+: partitions dropped: 256 \(a device holds at most 1024\)$" \
	err
check "so is what was not searched" grep -qE \
	"^loader-host: partitions: nest.img: partition [0-9]+: partitions not searched for maps: 993 " \
	err
check "the other disk gives no warning" [ "$(grep -c gpt.img err)" -eq 0 ]
sed -n '/^disk 1/,$p' out >after
check "the disk after the nested one is listed as alone" same_as alone <<END
$(without_ids after | sed 1d)
END

# A GPT written for 4096-byte blocks (sgdisk writes 512-byte sectors only,
# so its table is written anew with the same block numbers) is read with
# --block-size 4096, and only then.
truncate -s 2M small.img
sgdisk -o -a 1 -n 1:40:1063 -t 1:0700 -c 1:first -n 2:1064:2087 -t 2:8300 \
	small.img >/dev/null
python3 "$(dirname "$0")/../../loader/partitioning_systems/gpt_fixtures.py" \
	blocks small.img large-blocks.img 4096
run --block-size 4096 --disk large-blocks.img partitions
check "a 4096-byte-block GPT is read with --block-size 4096" status_is 0
check "its partitions, with the block size used" same_as out <<'END'
disk 0: large-blocks.img (16777216 bytes, block size 4096)
  id 1 parent - offset 163840 size 4194304 block_size 4096 type "Windows data" name "first" content_type - file_system - partition_table no
  id 2 parent - offset 4358144 size 4194304 block_size 4096 type "Linux data" name "" content_type - file_system - partition_table no
END
run --block-size=4096 --disk large-blocks.img partitions --json
check "the JSON form shows the block size used" python3 -c '
import json, sys
listed = json.load(open(sys.argv[1]))
assert [p["block_size"] for p in listed] == [4096, 4096], listed
assert [p["offset"] for p in listed] == [40 * 4096, 1064 * 4096], listed
' "$work/out"
run --disk large-blocks.img partitions
check "with 512-byte blocks the table is not found" \
	[ "$(grep -c '^  id ' "$work/out")" -eq 1 ]
check "and the disk is listed whole" out_has "offset 0 size 16777216 block_size 512"

# Bad command lines.
run partitions
check "no disk is a usage error" status_is 64
check "no disk is named" err_has "partitions needs at least one --disk IMAGE"
run --disk blank.img partitions --yaml
check "an unknown argument is a usage error" status_is 64
check "an unknown argument is named" \
	err_has "partitions takes only --json (see loader-host partitions --help)"
run --disk missing.img partitions
check "a missing image fails" status_is 1
check "a missing image is named" \
	err_has 'loader-host: --disk: missing.img: STATUS_NO_SUCH_ENTRY: No such file or directory'
run --disk . partitions
check "a directory is no image" status_is 1
check "a directory is named" \
	err_has 'loader-host: --disk: .: STATUS_IS_A_DIRECTORY: Is a directory'

# The same image under two spellings, or through a link, is refused.
ln -s blank.img link.img
mkdir sub
while IFS='|' read -r first second message; do
	run --disk "$first" --disk "$second" partitions
	check "$first and $second: refused" status_is 64
	check "$first and $second: named" err_has "$message"
done <<'END'
blank.img|blank.img|the disk "blank.img" is given twice (see loader-host --help)
blank.img|./blank.img|the disk "./blank.img" is given twice (as "blank.img" before)
blank.img|link.img|the disk "link.img" is given twice (as "blank.img" before)
./blank.img|sub/../blank.img|the disk "sub/../blank.img" is given twice (as "./blank.img" before)
END
run --disk blank.img --disk gpt.img partitions
check "two images are two disks" status_is 0
cp blank.img copy.img
run --disk blank.img --disk copy.img partitions
check "a copy is another disk" status_is 0

for size in 1000 256 16384 4k ""; do
	run --block-size "$size" --disk blank.img partitions
	check "--block-size \"$size\" is a usage error" status_is 64
	check "--block-size \"$size\" is named" \
		err_has "--block-size needs a power of two from 512 to 8192, not \"$size\""
done

finish
