#!/bin/sh
# BFS volumes written by mkbfs from a tree made with ordinary shell tools,
# read back through loader-host at every block size, fragmented and not:
# the recursive listing is exactly the tree, and every file has its bytes.
# usage: round_trip_test.sh MKBFS LOADER_HOST
set -u
mkbfs="$1"
loader="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../../../../support/checks.sh"

volume="Round Trip"
cd "$work"

# the tree
mkdir -p tree/a/b/c/d/e tree/empty-dir tree/many "tree/grüße"
echo nested >tree/a/b/c/d/e/deep.txt
echo "a file beside a directory" >tree/a/b/note
: >tree/empty-file
for size in 1024 2048 4096 8192; do
	head -c "$size" /dev/urandom >"tree/block-$size"
	head -c "$((size + 1))" /dev/urandom >"tree/block-$size-plus-one"
done
head -c 64M /dev/urandom >tree/fragmented.bin
i=0
while [ "$i" -lt 5000 ]; do
	if [ $((i % 250)) -eq 0 ]; then
		echo "entry $i" >"tree/many/entry-$i"
	else
		: >"tree/many/entry-$i"
	fi
	i=$((i + 1))
done
echo grün >"tree/grüße/日本語.txt"
echo smile >"tree/emoji-😀"
name255=$(printf '%0255d' 0 | tr 0 n)
echo long >"tree/a/$name255"
ln -s a/b/c/d/e/deep.txt tree/short-link
ln -s "../$(printf '%0300d' 0 | tr 0 l)" tree/a/long-link
ln -s a/b tree/directory-link

# What ls --json -R must print for the tree: every entry below it, each
# directory's entries in byte order after the directory itself; the inode
# numbers are the volume's own and are left out of the comparison.
python3 - "$volume" >expected.json <<'END'
import json, os, sys
root = "tree"
entries = []
def walk(directory, prefix):
	for name in sorted(os.listdir(os.fsencode(directory))):
		path = os.path.join(os.fsencode(directory), name)
		shown = prefix + "/" + os.fsdecode(name)
		if os.path.islink(path):
			target = os.fsdecode(os.readlink(path))
			entries.append({"path": shown, "type": "link",
				"size": len(os.fsencode(target)), "target": target})
		elif os.path.isdir(path):
			entries.append({"path": shown, "type": "dir", "size": 0})
			walk(path, shown)
		else:
			entries.append({"path": shown, "type": "file",
				"size": os.path.getsize(path)})
walk(root, "/" + sys.argv[1])
json.dump(entries, sys.stdout, indent=1, ensure_ascii=False)
END

same_listing() {
	python3 - expected.json "$work/out" <<'END'
import json, sys
expected = json.load(open(sys.argv[1], encoding="utf-8"))
listed = json.load(open(sys.argv[2], encoding="utf-8"))
for entry in listed:
	entry.pop("inode", None)
if listed == expected:
	sys.exit(0)
print("    %d entries listed, %d expected" % (len(listed), len(expected)))
for a, b in zip(listed, expected):
	if a != b:
		print("    first difference: listed %s, expected %s" % (a, b))
		break
sys.exit(1)
END
}

# Every file that has bytes, and the files of the large directory that
# have some, through loader-host cat.
same_contents() {
	failed=0
	find tree -type f -size +0 >files
	while IFS= read -r file; do
		relative=${file#tree/}
		"$loader" --disk vol.img cat "/$volume/$relative" >copy 2>err
		if [ "$(sha256sum <copy)" != "$(sha256sum <"$file")" ]; then
			echo "    $relative differs"
			failed=1
		fi
	done <files
	[ "$failed" -eq 0 ]
}

for layout in --fragment --contiguous; do
	for size in 1024 2048 4096 8192; do
		[ "$layout" = --contiguous ] && [ "$size" != 2048 ] && continue
		what="$size-byte blocks, ${layout#--}"
		options="--block-size $size --name"
		[ "$layout" = --fragment ] && options="--fragment $options"
		run_program "$mkbfs" $options "$volume" tree vol.img
		check "mkbfs ($what)" status_is 0
		run_program "$loader" --disk vol.img ls --json -R "/$volume"
		check "the listing is the tree ($what)" same_listing
		check "every file has its bytes ($what)" same_contents
		rm -f vol.img
	done
done

finish
