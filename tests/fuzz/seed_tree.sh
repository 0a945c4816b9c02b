#!/bin/sh
# The small tree the seed volumes and archives are made of: nested
# directories, an empty file, a file over several blocks, long and short
# names, a link.
# usage: seed_tree.sh DIRECTORY (made; it must not exist yet)
set -eu
tree="$1"
mkdir "$tree"
mkdir -p "$tree/system/sub" "$tree/home/config"
echo "kernel image" >"$tree/system/kernel_x86_64"
: >"$tree/system/empty"
seq 1 3000 >"$tree/home/numbers"
printf 'multiuser true\n' >"$tree/home/config/kernel"
(cd "$tree/system/sub" && for i in 1 2 3 4 5; do echo "$i" >"entry-$i"; done)
ln -s ../home/numbers "$tree/system/link"
