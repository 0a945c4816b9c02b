#!/bin/sh
# BFS volumes written by mkbfs with single fields changed afterwards, read
# through loader-host: a key holding "/" is not listed and the entries
# around it still are, a file whose size turned negative is not listed and
# cannot be read, and a directory whose leaves lead back lists no entry
# twice. Each damage leaves its line in the log.
# usage: corrupt_volumes_test.sh MKBFS LOADER_HOST
set -u
mkbfs="$1"
loader="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../../../../support/checks.sh"

volume="/Corrupt"
cd "$work"

mkdir -p tree/MANY tree/LOOP
for i in 01 02 03 04 05 06 07 08 09 10; do
	echo "file $i" >"tree/MANY/F_$i.TXT"
done
echo "a size that turns negative" >tree/NEG.TXT
echo kept >tree/KEPT.TXT
i=0
while [ "$i" -lt 300 ]; do
	: >"tree/LOOP/$(printf 'E_%03d' "$i")"
	i=$((i + 1))
done
run_program "$mkbfs" --name Corrupt tree vol.img
check "mkbfs" status_is 0

# The changes, found by their bytes: the key "F_02.TXT" (followed by the
# next key; the inode's name item has a NUL after it) becomes "F/02.TXT";
# the inode named NEG.TXT gets the size -5; the leaf holding "E_150" gets
# its left sibling as its right one (keys lie back to back).
python3 - vol.img <<'END'
import struct, sys
path = sys.argv[1]
image = bytearray(open(path, "rb").read())

def only(pattern):
	at = image.find(pattern)
	assert at >= 0 and image.find(pattern, at + 1) < 0, pattern
	return at

at = only(b"F_02.TXTF_03.TXT")
image[at + 1:at + 2] = b"/"

name = only(b"\x13\x00\x00\x00NEG.TXT\x00")
inode = name - 8 - 232
assert struct.unpack_from("<i", image, inode)[0] == 0x3bbe0ad9
struct.pack_into("<q", image, inode + 72 + 136, -5)

leaf = only(b"E_150E_151") & ~1023
left = struct.unpack_from("<q", image, leaf)[0]
assert left > 0
struct.pack_into("<q", image, leaf + 8, left)
open(path, "wb").write(image)
END
check "the image is changed" [ $? -eq 0 ]

# The paths of a directory's JSON listing, one a line; the listing may end
# early with a failure.
listed() {
	"$loader" --log "$work/log" --disk vol.img ls --json "$volume$1" \
		2>/dev/null | sed -n 's|^  {"path": "\([^"]*\)".*|\1|p' >"$work/paths"
}
none_twice() { [ -z "$(sort "$work/paths" | uniq -d)" ]; }
shows() { grep -qxF -- "$volume/$1" "$work/paths"; }
lacks() { ! grep -qF -- "$1" "$work/paths"; }
logged() { grep -qF -- "$1" "$work/log"; }
count_is() { [ "$(wc -l <"$work/paths")" -eq "$1" ]; }

listed /MANY
check "a key holding a slash is not listed" lacks "F/02"
check "the entries around it are" count_is 9
check "the entry after it is listed" shows MANY/F_03.TXT
check "the skipped key is named in the log" \
	logged 'skipping the corrupt entry "F/02.TXT"'
run_program "$loader" --disk vol.img cat "$volume/MANY/F_03.TXT"
check "the entry after it reads" out_has "file 03"

listed ""
check "a file of negative size is not listed" lacks NEG.TXT
check "the files beside it are" shows KEPT.TXT
check "the negative size is logged" logged "has an impossible size -5"
run_program "$loader" --disk vol.img cat "$volume/NEG.TXT"
check "a file of negative size cannot be read" status_is 1

listed /LOOP
check "a directory whose leaves lead back lists no entry twice" none_twice
check "its listing stops where the leaves lead back" \
	logged "entries out of order, its tree leads back"
check "the entries before the loop are listed" shows LOOP/E_000

finish
