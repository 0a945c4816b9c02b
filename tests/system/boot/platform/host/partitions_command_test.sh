#!/bin/sh
# loader-host partitions: disk images scanned as the loader scans its block
# devices, the partitions it keeps printed as text and as JSON.
# usage: partitions_command_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../support/checks.sh"

run() { run_program "$loader" "$@"; }

# Compares a stream with the expected text given on standard input.
same_as() {
	cat >"$work/expected"
	if cmp -s "$work/expected" "$work/$1"; then
		return 0
	fi
	diff "$work/expected" "$work/$1" | sed 's/^/    /'
	return 1
}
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
disk 0: blank.img (1048576 bytes)
  id 0 parent - offset 0 size 1048576 block_size 512 type - name - content_type - partition_table no
END

run --disk blank.img --disk empty.img partitions --json
check "two blank disks" status_is 0
check "two blank disks as JSON" same_as out <<'END'
[
  {
    "disk": 0,
    "id": 0,
    "parent": null,
    "offset": 0,
    "size": 1048576,
    "block_size": 512,
    "type": null,
    "name": null,
    "content_type": null,
    "is_partition_table": false
  },
  {
    "disk": 1,
    "id": 1,
    "parent": null,
    "offset": 0,
    "size": 0,
    "block_size": 512,
    "type": null,
    "name": null,
    "content_type": null,
    "is_partition_table": false
  }
]
END

# A GPT disk: the disk itself is dropped, its partitions have no parent;
# names are escaped.
truncate -s 8M gpt.img
tab=$(printf '\t')
sgdisk -n "1:2048:4095" -t "1:42465331-3BA3-10F1-802A-4B656C766F21" \
	-c "1:a\"b\\c${tab}d" -n 2:4096:8191 -t 2:0700 gpt.img >/dev/null
run --disk gpt.img partitions --json
check "a GPT disk" status_is 0
check "the GPT disk is valid JSON" valid_json
check "the GPT disk's partitions" same_as out <<'END'
[
  {
    "disk": 0,
    "id": 1,
    "parent": null,
    "offset": 1048576,
    "size": 1048576,
    "block_size": 512,
    "type": "Be File System",
    "name": "a\"b\\c\td",
    "content_type": null,
    "is_partition_table": false
  },
  {
    "disk": 0,
    "id": 2,
    "parent": null,
    "offset": 2097152,
    "size": 2097152,
    "block_size": 512,
    "type": "Windows data",
    "name": "",
    "content_type": null,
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
disk 0: gpt.img (8388608 bytes)
  id 1 parent - offset 1048576 size 1048576 block_size 512 type "Be File System" name "a\"b\\c\td" content_type - partition_table no
  id 2 parent - offset 2097152 size 2097152 block_size 512 type "Windows data" name "" content_type - partition_table no
disk 1: mbr.img (8388608 bytes)
  id 4 parent - offset 1048576 size 1048576 block_size 512 type "Linux native" name - content_type - partition_table no
  id 6 parent 5 offset 3145728 size 1048576 block_size 512 type "FAT 32-bit, LBA-mapped" name - content_type - partition_table no
  id 5 parent - offset 2097152 size 4194304 block_size 512 type "Intel Extended Partition" name - content_type "Intel Extended Partition" partition_table yes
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
sed -n '/^disk 1/,$p' out >after
check "the disk after the nested one is listed as alone" same_as alone <<END
$(without_ids after | sed 1d)
END

run --block-size 4096 --disk blank.img partitions
check "--block-size 4096 is taken" status_is 0

# Bad command lines.
run partitions
check "no disk fails" status_is 1
check "no disk is named" err_has "partitions needs at least one --disk IMAGE"
run --disk blank.img partitions --yaml
check "an unknown argument fails" status_is 1
check "an unknown argument is named" err_has "partitions takes only --json"
run --disk missing.img partitions
check "a missing image fails" status_is 1
check "a missing image is named" \
	err_has 'cannot read the disk image "missing.img": No such file or directory'
run --disk . partitions
check "a directory is no image" status_is 1
run --disk blank.img --disk blank.img partitions
check "a disk given twice fails" status_is 1
check "a disk given twice is named" err_has 'the disk "blank.img" is given twice'
for size in 1000 256 16384 4k ""; do
	run --block-size "$size" --disk blank.img partitions
	check "--block-size \"$size\" fails" status_is 1
	check "--block-size \"$size\" is named" \
		err_has "--block-size needs a power of two from 512 to 8192, not \"$size\""
done

finish
