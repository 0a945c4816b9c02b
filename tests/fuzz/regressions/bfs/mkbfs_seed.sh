#!/bin/sh
# The BFS volume mkbfs makes of the seed tree, as make_seeds.sh does: the
# first input of the bfs target that crashed it.
# usage: mkbfs_seed.sh BUILD_DIR OUTPUT
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$(dirname "$(realpath "$0")")/../../seed_tree.sh" "$work/tree"
"$1/tools/mkbfs" --name boot "$work/tree" "$2" >/dev/null
