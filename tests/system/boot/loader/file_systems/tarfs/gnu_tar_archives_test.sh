#!/bin/sh
# Archives written by GNU tar and gzip, mounted by loader-host: every file
# the archive holds reads back with the bytes tar put in, and the tree lists
# what "tar tvzf" lists plus the directories of paths that have no entries
# of their own; an archive at byte 393216 of an image mounts, one at another
# offset does not; too large archives, hard links and the long-name forms
# are refused with their log lines, and so are a file and a directory of
# one path, while a later copy of a file replaces the earlier one; damaged
# compressed archives never crash or hang the loader.
# usage: gnu_tar_archives_test.sh LOADER_HOST
set -u
loader="$1"
. "$(dirname "$0")/../../../../../support/checks.sh"
export LC_ALL=C TZ=UTC
volume="/Boot from CD-ROM"
src="$work/src"

# Deterministic bytes that do not compress: the high bytes of a linear
# congruential sequence.
noise() {
	awk -v count="$1" 'BEGIN {
		x = 12345
		for (i = 0; i < count; i++) {
			x = (x * 69069 + 1) % 4294967296
			printf "%c", int(x / 16777216)
		}
	}'
}

make_tree() {
	mkdir -p "$src/system/settings" "$src/home/config" "$src/deep/a/b/c/d/e/f" \
		"$src/long" "$src/empty dir"
	noise 300000 >"$src/system/kernel_x86_64"
	: >"$src/system/empty"
	printf x >"$src/system/one"
	noise 511 >"$src/system/block-1"
	noise 512 >"$src/system/block"
	noise 513 >"$src/system/block+1"
	printf 'multiboot true\n' >"$src/system/settings/kernel"
	echo "a name with spaces" >"$src/home/config/name with spaces"
	echo deep >"$src/deep/a/b/c/d/e/f/file"
	# a path of exactly 100 characters fills the name field without a NUL
	long=$(printf 'long/%095d' 0)
	echo "a full name field" >"$src/$long"
	ln -s kernel "$src/system/settings/self"
	ln -s ../home/config "$src/system/config"
	ln -s nowhere/at/all "$src/system/dangling"
	ln -s "$volume/system/one" "$src/system/absolute"
	ln -s "$(printf '../../%094d' 0)" "$src/deep/a/long-target"
}

# tar's listing as sorted lines "TYPE SIZE PATH" (links "l - PATH ->
# TARGET"), with a line for the directory of every path.
expected_tree() {
	tar tvzf "$1" --numeric-owner | awk '
		{
			type = substr($1, 1, 1)
			size = $3
			line = $0
			for (i = 0; i < 5; i++)
				sub(/^[^ ]+ +/, "", line)
			sub(/^\.\//, "", line)
			name = line
			if (type == "l") {
				size = "-"
				name = substr(line, 1, index(line, " -> ") - 1)
			} else if (type == "d") {
				size = 0
				sub(/\/$/, "", name)
				line = name
			} else if (type == "-") {
				type = "f"
			}
			if (name == "." || name == "")
				next
			print type, size, line
			while ((slash = match(name, /\/[^\/]*$/)) > 0) {
				name = substr(name, 1, slash - 1)
				print "d", 0, name
			}
		}' | sort -u
}

# loader-host's JSON listing of the volume in the same form; fails when a
# line of it does not parse.
loader_tree() {
	"$loader" --disk "$1" ls --json -R "$volume" >"$work/json" || return 1
	sed -n 's|^  {"path": "'"$volume"'/\(.*\)", "type": "\([a-z]*\)", "size": \([0-9]*\), "inode": [0-9]*\(.*\)},\{0,1\}$|\2 \3 \1\4|p' \
		"$work/json" | sed \
			-e 's/^dir [0-9]* /d 0 /' \
			-e 's/^file /f /' \
			-e 's/^link [0-9]* \(.*\), "target": "\(.*\)"$/l - \1 -> \2/' \
		| sort >"$work/parsed"
	[ "$(grep -c '"path"' "$work/json")" -eq "$(wc -l <"$work/parsed")" ] \
		|| { echo "    unparsed lines in the listing"; return 1; }
	cat "$work/parsed"
}

same_tree() {
	expected_tree "$1" >"$work/expected"
	loader_tree "$2" >"$work/actual" || return 1
	[ -s "$work/expected" ] || return 1
	cmp -s "$work/expected" "$work/actual" && return 0
	diff "$work/expected" "$work/actual" | sed 's/^/    /'
	return 1
}

# Every file tar listed, and every link to a file, reads back from the
# image with the bytes of the file tar archived.
same_contents() {
	image="$1"
	awk '$1 == "f" || $1 == "l" { sub(/^[^ ]+ [^ ]+ /, ""); sub(/ -> .*/, "");
		print }' "$work/expected" >"$work/paths"
	[ -s "$work/paths" ] || return 1
	failed=0
	while IFS= read -r path; do
		[ -f "$src/$path" ] || continue
		want=$(sha256sum <"$src/$path")
		got=$("$loader" --disk "$image" cat "$volume/$path" | sha256sum)
		if [ "$want" != "$got" ]; then
			echo "    $path differs"
			failed=1
		fi
	done <"$work/paths"
	return $failed
}

# The loader's view of an image against the archive: same tree, same bytes.
check_archive() {
	check "$1: tree" same_tree "$2" "$3"
	check "$1: contents" same_contents "$3"
}

# Mounts nothing from the image, and leaves the line in the log.
refused_with() {
	"$loader" --log "$work/log" --disk "$1" ls / >"$work/out" 2>"$work/err" \
		|| return 1
	! grep -qF "$volume" "$work/out" && grep -qF -- "$2" "$work/log"
}

make_tree
cd "$src"
tar czf "$work/full.tgz" system home deep long "empty dir"
find system home deep long -type f -o -type l | sort \
	| tar czf "$work/files.tgz" --no-recursion -T -
# with "./" in front the 100-character path would need a long-name entry,
# and the old GNU format writes one for names and link targets of 100
# characters
tar czf "$work/dotted.tgz" --exclude=./long .
tar czf "$work/ustar.tgz" --format=ustar system home deep long
tar czf "$work/oldgnu.tgz" --format=oldgnu system home
cd "$work"

check_archive "the tree with its directories" full.tgz full.tgz
run_program "$loader" --disk full.tgz cat "$volume/system/absolute"
check "an absolute link is followed from the root" \
	[ "$(cat "$work/out")" = x ]
check_archive "files and links only" files.tgz files.tgz
check "files and links only: directories made" \
	grep -qx 'd 0 deep/a/b/c/d/e' "$work/actual"
check_archive "paths from ./" dotted.tgz dotted.tgz
check_archive "the ustar format" ustar.tgz ustar.tgz
check_archive "the old GNU format" oldgnu.tgz oldgnu.tgz

# the archive placed into an image
head -c 393216 /dev/zero >at-offset.img
dd if=full.tgz of=at-offset.img bs=1024 seek=384 conv=notrunc 2>/dev/null
check_archive "at byte 393216 of an image" full.tgz at-offset.img
for offset in 2048 393728; do
	head -c 393216 /dev/zero >elsewhere.img
	dd if=full.tgz of=elsewhere.img bs=512 seek=$((offset / 512)) \
		conv=notrunc 2>/dev/null
	check "an archive at byte $offset is not found" \
		refused_with elsewhere.img "file_systems/tarfs/v1"
done

# the 9 MiB limit of the unpacked archive; tar pads to 10240 bytes
mkdir -p "$work/big"
seq 1 2000000 | head -c $((9 * 1024 * 1024 - 20480)) >"$work/big/near-limit"
(cd "$work/big" && tar czf "$work/near-limit.tgz" near-limit)
check "an archive just below 9 MiB: size" \
	[ "$(gzip -dc near-limit.tgz | wc -c)" -le $((9 * 1024 * 1024)) ]
tree_src="$src"
src="$work/big"
check_archive "an archive just below 9 MiB" near-limit.tgz near-limit.tgz
src="$tree_src"
head -c $((9 * 1024 * 1024)) /dev/zero >"$work/big/over-limit"
(cd "$work/big" && tar czf "$work/over-limit.tgz" over-limit)
check "an archive over 9 MiB is refused" refused_with over-limit.tgz \
	"tarfs: didn't read whole block: "

# what tar writes for hard links and long names
long=$(printf 'd%049d/' 0 1 2)file
mkdir -p "$work/special/$(dirname "$long")"
echo long >"$work/special/$long"
echo linked >"$work/special/copy"
ln "$work/special/copy" "$work/special/second"
cd "$work/special"
tar czf "$work/hard.tgz" copy second
tar czf "$work/long-gnu.tgz" "$long"
tar czf "$work/long-ustar.tgz" --format=ustar "$long"
tar czf "$work/long-pax.tgz" --format=posix "$long"
cd "$work"
check "a hard link is refused" refused_with hard.tgz \
	"tarfs: unsupported file type: 49 ('1')"
check "a GNU long name is refused" refused_with long-gnu.tgz \
	"tarfs: unsupported file type: 76 ('L')"
check "a ustar long name is refused" refused_with long-ustar.tgz \
	"tarfs: unsupported long name in block 0."
check "a pax long name is refused" refused_with long-pax.tgz \
	"tarfs: unsupported file type: 120 ('x')"

# Paths archived twice, as appending to an archive makes them: a later file
# or link replaces the earlier one, a directory and a file of one path are
# refused whichever comes first.
mkdir -p again/old/system again/new/system again/dir/D again/file
printf old >again/old/system/one
ln -s one again/old/system/link
printf new >again/new/system/one
printf "now a file" >again/new/system/link
printf x >again/dir/D/x
printf file >again/file/D
tar cf appended.tar -C again/old system
tar rf appended.tar -C again/new system/one system/link
tar cf dir-then-file.tar -C again/dir D
tar rf dir-then-file.tar -C again/file D
tar cf file-then-dir.tar -C again/file D
tar rf file-then-dir.tar -C again/dir D
gzip -n appended.tar dir-then-file.tar file-then-dir.tar

listed_once() {
	"$loader" --disk appended.tar.gz ls --json -R "$volume" >"$work/json" \
		|| return 1
	for path in system/one system/link; do
		[ "$(grep -c "\"path\": \"$volume/$path\"" "$work/json")" -eq 1 ] \
			|| return 1
	done
}
reads() {
	run_program "$loader" --disk appended.tar.gz cat "$volume/$1"
	status_is 0 && [ "$(cat "$work/out")" = "$2" ]
}
check "a path archived twice is listed once" listed_once
check "the later copy of a file is read" reads system/one new
check "a file replaces a link" reads system/link "now a file"
check "a file after a directory of its path is refused" \
	refused_with dir-then-file.tar.gz "a directory is in the way of a file"
check "a directory after a file of its path is refused" \
	refused_with file-then-dir.tar.gz "a file is in the way of a directory"

# Damaged bytes, and cuts, anywhere in a compressed archive: every run ends
# by itself, without a panic (exit status 2) or a signal.
survives_damage() {
	base="$1"
	size=$(wc -c <"$base")
	awk -v size="$size" 'BEGIN {
		srand(20240611)
		for (i = 0; i < 300; i++)
			print int(rand() * size), int(rand() * 256), int(rand() * 4)
	}' >"$work/damage"
	failed=0
	while read -r position value kind; do
		cp "$base" "$work/damaged.tgz"
		case $kind in
			0) head -c "$position" "$base" >"$work/damaged.tgz" ;;
			1) position=$((position % 32)) ;;
		esac
		if [ "$kind" -ne 0 ]; then
			printf "\\$(printf %03o "$value")" | dd of="$work/damaged.tgz" \
				bs=1 seek="$position" conv=notrunc 2>/dev/null
		fi
		timeout 60 "$loader" --disk "$work/damaged.tgz" ls -R / \
			>/dev/null 2>&1
		status=$?
		timeout 60 "$loader" --disk "$work/damaged.tgz" \
			cat "$volume/system/kernel_x86_64" >/dev/null 2>&1
		status2=$?
		if [ $status -gt 1 ] || [ $status2 -gt 1 ]; then
			echo "    damage $kind at $position ($value): exit status" \
				"$status, $status2"
			failed=1
		fi
	done <"$work/damage"
	return $failed
}
check "damaged archives" survives_damage files.tgz

finish
