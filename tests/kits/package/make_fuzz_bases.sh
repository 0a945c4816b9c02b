#!/bin/sh
# The compressed bases of the corruption fuzz: one small tree (nested
# directories, inline and heap data over several chunks, an empty file, a
# link) written by mkkpkg with a zlib and a zstd heap into DIRECTORY.
# usage: make_fuzz_bases.sh MKKPKG DIRECTORY
set -eu
mkkpkg="$1"
directory="$2"
rm -rf "$directory"
mkdir -p "$directory/tree/dir/sub" "$directory/tree/dir/many"
cd "$directory"
echo "small file" >tree/dir/sub/file
printf tiny >tree/tiny
: >tree/empty
yes "text that compresses over several chunks" | head -c 200000 >tree/text
(cd tree/dir/many && seq 1 20 | split -l 1 -a 2 - entry-)
ln -s dir/sub/file tree/link
for compression in zlib zstd; do
	"$mkkpkg" --compression "$compression" --name demo --version 1.2 \
		--summary "fuzz base" tree "$compression.kpkg"
done
