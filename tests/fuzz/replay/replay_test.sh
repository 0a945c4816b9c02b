#!/bin/sh
# Replays every regression input of the fuzz targets, and the seeds
# make_seeds.sh makes, with the replay programs; each input runs in a
# process of its own and a failing one is named.
# usage: replay_test.sh PROGRAM_DIR BUILD_DIR REGRESSION_DIR
#   PROGRAM_DIR holds replay_TARGET for each target; BUILD_DIR the tools
#   and the probe kernel make_seeds.sh takes the seeds from;
#   REGRESSION_DIR/TARGET the target's inputs, where NAME.sh instead makes
#   the input at test time (sh NAME.sh BUILD_DIR OUTPUT).
set -eu
programs=$(realpath "$1")
build=$(realpath "$2")
regressions=$(realpath "$3")
fuzz=$(dirname "$(realpath "$0")")/..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$fuzz/make_seeds.sh" "$build" "$work/seeds"

for directory in "$regressions"/*/; do
	target=$(basename "$directory")
	if [ ! -x "$programs/replay_$target" ]; then
		echo "replay_test.sh: regressions of an unknown target: $directory" >&2
		exit 1
	fi
done

status=0
for program in "$programs"/replay_*; do
	target=${program##*/replay_}
	made="$work/made/$target"
	mkdir -p "$made"
	set --
	for input in "$regressions/$target"/* "$work/seeds/$target"/*; do
		[ -f "$input" ] || continue
		case "$input" in
		*.sh)
			output="$made/$(basename "$input" .sh)"
			sh "$input" "$build" "$output"
			set -- "$@" "$output" ;;
		*)
			set -- "$@" "$input" ;;
		esac
	done
	if [ $# -eq 0 ]; then
		echo "replay_test.sh: no input for $target" >&2
		status=1
		continue
	fi
	printf '%s: ' "$target"
	"$program" "$@" || status=1
done
exit $status
