#!/bin/sh
# Packages written by mkkpkg from a tree made with ordinary shell tools, for
# each compression, read back through loader-host package: the recursive
# listing is exactly the tree and every file has its bytes; the same package
# on a BFS and on a FAT32 volume is read through its loader path; mounting
# a package of 20,000 entries stays within its share of the loader heap.
# usage: round_trip_test.sh MKKPKG MKBFS LOADER_HOST TREE_DIR PART
#   PART tree makes the tree and what its listing must be in TREE_DIR, for
#   the other parts: one compression each (none, zlib or zstd), so that
#   they can run side by side; the zstd part also takes its package to the
#   volumes, the heap check and the refusals
set -u
mkkpkg="$1"
mkbfs="$2"
loader="$3"
trees="$4"
part="$5"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../../../../support/checks.sh"

# the mount's peak share of the loader heap
heap_limit=$((4 * 1024 * 1024))

if [ "$part" != tree ]; then
	compression="$part"
	if [ ! -e "$trees/stamp" ]; then
		echo "round_trip_test.sh: no tree in $trees (PART tree makes it)" >&2
		exit 1
	fi
	cd "$work"
	for made in tree expected.json sums.json count; do
		ln -s "$trees/$made" "$made"
	done
fi

# The tree, with expected.json (what ls --json -R must print for it: every
# entry, each directory's entries in byte order after the directory itself,
# paths relative to the package root, a link's size counting its
# terminating NUL), sums.json (the files' SHA-256, in the same order) and
# count (of the entries). A tree made by this script as it is now is kept:
# removing its 20,000 files takes longer than all the checks.
make_tree() {
	set -e
	stamp=$(cksum <"$0")
	if [ "$(cat "$trees/stamp" 2>/dev/null)" = "$stamp" ]; then
		return
	fi
	rm -rf "$trees"
	mkdir -p "$trees"
	cd "$trees"
	mkdir -p tree/a/b/c/d/e tree/empty-dir tree/many "tree/grüße"
	echo nested >tree/a/b/c/d/e/deep.txt
	: >tree/empty-file
	: >tree/a/b/empty-too
	head -c 65536 /dev/urandom >tree/one-chunk
	head -c 65537 /dev/urandom >tree/one-chunk-plus-one
	# 100 MiB: text that compresses, with stretches that do not (stored
	# chunks)
	{
		head -c 1M /dev/urandom
		yes "a line of text that compresses, 0123456789" | head -c 98M
		head -c 1M /dev/urandom
	} >tree/hundred-mib
	(cd tree/many && seq 1 20000 | split -l 1 -a 5 - entry-)
	echo grün >"tree/grüße/日本語.txt"
	echo smile >"tree/emoji-😀"
	ln -s a/b/c/d/e/deep.txt tree/short-link
	ln -s "../$(printf '%01000d' 0 | tr 0 l)" tree/a/long-link
	ln -s a/b tree/directory-link

	python3 - <<'END'
import hashlib, json, os
entries = []
sums = []
def walk(directory, prefix):
	for name in sorted(os.listdir(os.fsencode(directory))):
		path = os.path.join(os.fsencode(directory), name)
		shown = prefix + os.fsdecode(name)
		if os.path.islink(path):
			target = os.fsdecode(os.readlink(path))
			entries.append({"path": shown, "type": "link",
				"size": len(os.fsencode(target)) + 1, "target": target})
		elif os.path.isdir(path):
			entries.append({"path": shown, "type": "dir", "size": 0})
			walk(path, shown + "/")
		else:
			entries.append({"path": shown, "type": "file",
				"size": os.path.getsize(path)})
			sums.append([shown, os.path.getsize(path),
				hashlib.sha256(open(path, "rb").read()).hexdigest()])
walk("tree", "")
json.dump(entries, open("expected.json", "w"), ensure_ascii=False)
json.dump(sums, open("sums.json", "w"), ensure_ascii=False)
print(len(entries), file=open("count", "w"))
END
	echo "$stamp" >stamp
}

if [ "$part" = tree ]; then
	make_tree
	exit
fi

# The listing in $work/out is the tree, numbered 2, 3, ... in listing order.
same_listing() {
	python3 - expected.json "$work/out" <<'END'
import json, sys
expected = json.load(open(sys.argv[1], encoding="utf-8"))
listed = json.load(open(sys.argv[2], encoding="utf-8"))
inodes = [entry.pop("inode", None) for entry in listed]
if inodes != list(range(2, len(listed) + 2)):
	print("    the inodes do not count up from 2")
	sys.exit(1)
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

# cat-all in $work/out holds every file of the tree in listing order: each
# piece has the SHA-256 of its source file.
same_contents() {
	python3 - sums.json "$work/out" <<'END'
import hashlib, json, sys
sums = json.load(open(sys.argv[1], encoding="utf-8"))
data = open(sys.argv[2], "rb")
for path, size, digest in sums:
	if hashlib.sha256(data.read(size)).hexdigest() != digest:
		print("    %s differs" % path)
		sys.exit(1)
if data.read(1):
	print("    more bytes than the files hold")
	sys.exit(1)
END
}

# cat of single files, among them names that are not ASCII and a file
# reached through a link.
same_file() {
	"$loader" "$@" >copy 2>err && cmp -s copy "tree/$(eval echo \${$#})"
}

# The figures of the heap lines around the mount in the log $1: the peak
# of what mounting added to what was used before it.
mount_heap_peak() {
	python3 - "$1" <<'END'
import re, sys
lines = re.findall(r"maximum boot loader heap usage: (\d+), currently used: "
	r"(\d+)", open(sys.argv[1]).read())
(peak_before, used_before), (peak_after, used_after) = lines[:2]
print(max(int(peak_after), int(used_before)) - int(used_before))
END
}

run_program "$mkkpkg" --compression "$compression" --name kelvo \
	--version 1.0 tree "$compression.kpkg"
check "mkkpkg ($compression)" status_is 0
run_program "$loader" package --file "$compression.kpkg" ls --json -R
check "the listing is the tree ($compression)" same_listing
run_program "$loader" package --file "$compression.kpkg" cat-all
check "every file has its bytes ($compression)" same_contents
for file in one-chunk-plus-one "grüße/日本語.txt" "emoji-😀" \
		directory-link/empty-too; do
	check "cat $file ($compression)" same_file package \
		--file "$compression.kpkg" cat "$file"
done

if [ "$compression" != zstd ]; then
	finish
	exit
fi

# the mount's share of the loader heap, in the package of 20,000 entries
run_program "$loader" --log heap.log package --file zstd.kpkg ls one-chunk
peak=$(mount_heap_peak heap.log)
echo "mounting $(cat count) entries: heap peak $peak bytes"
check "the mount stays below 4 MiB of heap ($peak bytes)" \
	[ "$peak" -lt "$heap_limit" ]

# The same package on a BFS and a FAT32 volume, through its loader path.
mkdir volume
cp zstd.kpkg volume/kelvo.kpkg
run_program "$mkbfs" --name Packages --size $((16 * 1024 * 1024)) volume \
	bfs.img
check "mkbfs" status_is 0
mkfs.fat -F 32 -C fat.img 40000 >/dev/null
mcopy -i fat.img zstd.kpkg ::KELVO.KPK
for disk in bfs.img fat.img; do
	volume=$("$loader" --disk "$disk" ls --json / | python3 -c \
		'import json, sys; print(json.load(sys.stdin)[0]["path"])')
	path="$volume/kelvo.kpkg"
	[ "$disk" = fat.img ] && path="$volume/KELVO.KPK"
	run_program "$loader" --disk "$disk" package "$path" ls --json -R
	check "the listing on $disk is the tree" same_listing
	run_program "$loader" --disk "$disk" package "$path" cat-all
	check "every file on $disk has its bytes" same_contents
done

# refusals
run_program "$loader" package --file tree/one-chunk ls
check "a file that is no package" status_is 1
check "  is named with its status" err_has \
	"loader-host: package: tree/one-chunk: STATUS_BAD_DATA: Bad data"
run_program "$loader" package --file zstd.kpkg cat a
check "cat of a directory" err_has \
	"loader-host: cat: a: STATUS_IS_A_DIRECTORY: Is a directory"
run_program "$loader" package --file zstd.kpkg ls missing
check "a missing path" err_has \
	"loader-host: ls: missing: STATUS_NO_SUCH_ENTRY: No such file"
check "  fails" status_is 1

finish
