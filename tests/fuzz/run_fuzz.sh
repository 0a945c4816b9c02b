#!/bin/sh
# Runs afl-fuzz on the fuzz targets for a bounded time, as many at once as
# the machine has cores, and prints per target the executions, the paths
# found, the crashes and the hangs (from afl-fuzz's fuzzer_stats).
# usage: run_fuzz.sh PROGRAM_DIR SEED_DIR OUTPUT_DIR SECONDS [TARGET...]
#   PROGRAM_DIR holds fuzz_TARGET for each target, SEED_DIR/TARGET its
#   seeds; OUTPUT_DIR/TARGET receives afl-fuzz's findings (crashes/,
#   hangs/, queue/). Without TARGETs every target of PROGRAM_DIR runs.
# Exit status: 0 when no target found a crash or a hang, 1 otherwise, 2 for
# a run that could not be made.
set -eu
if [ $# -lt 4 ]; then
	echo "usage: run_fuzz.sh PROGRAM_DIR SEED_DIR OUTPUT_DIR SECONDS [TARGET...]" >&2
	exit 2
fi
programs=$(realpath "$1")
seeds=$(realpath "$2")
output="$3"
seconds="$4"
shift 4
case "$seconds" in
	''|*[!0-9]*|0) echo "run_fuzz.sh: SECONDS must be a positive number: $seconds" >&2; exit 2 ;;
esac
targets="$*"
if [ -z "$targets" ]; then
	targets=$(cd "$programs" && ls fuzz_* | sed 's/^fuzz_//')
fi
for target in $targets; do
	if [ ! -x "$programs/fuzz_$target" ] || [ ! -d "$seeds/$target" ]; then
		echo "run_fuzz.sh: no fuzz target $target (known: $(cd "$programs" && ls fuzz_* | sed 's/^fuzz_//' | tr '\n' ' '))" >&2
		exit 2
	fi
done
mkdir -p "$output"
output=$(realpath "$output")

# The runs are unattended: no screen, no binding to cores the other runs
# or the machine's users hold, and the seeds that already crash are
# reported below instead of stopping the run.
export AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_SKIP_CPUFREQ=1 AFL_SKIP_CRASHES=1
export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_QUIET=1

# Seeds that crash the target before any fuzzing: findings of their own.
seed_findings=0
for target in $targets; do
	for seed in "$seeds/$target"/*; do
		if ! "$programs/fuzz_$target" "$seed" >/dev/null 2>&1; then
			echo "$target: the seed $seed crashes the target"
			seed_findings=$((seed_findings + 1))
		fi
	done
done

run_target() {
	target="$1"
	rm -rf "$output/$target"
	afl-fuzz -i "$seeds/$target" -o "$output/$target" -V "$seconds" \
		-m none -t 1000 -- "$programs/fuzz_$target" @@ \
		>"$output/$target.log" 2>&1 || true
}

cores=$(nproc)
running=0
for target in $targets; do
	run_target "$target" &
	running=$((running + 1))
	if [ "$running" -ge "$cores" ]; then
		wait
		running=0
	fi
done
wait

stat() {
	sed -n "s/^$2 *: *//p" "$1" | head -n 1
}

status=0
printf '%-16s %12s %8s %8s %8s\n' target executions paths crashes hangs
for target in $targets; do
	stats="$output/$target/default/fuzzer_stats"
	if [ ! -f "$stats" ]; then
		printf '%-16s did not run: see %s\n' "$target" "$output/$target.log"
		status=1
		continue
	fi
	crashes=$(stat "$stats" saved_crashes)
	hangs=$(stat "$stats" saved_hangs)
	printf '%-16s %12s %8s %8s %8s\n' "$target" "$(stat "$stats" execs_done)" \
		"$(stat "$stats" corpus_count)" "$crashes" "$hangs"
	if [ "${crashes:-0}" != 0 ] || [ "${hangs:-0}" != 0 ]; then
		status=1
	fi
done
if [ "$status" != 0 ] || [ "$seed_findings" != 0 ]; then
	echo "findings: $output/TARGET/default/crashes and .../hangs"
	exit 1
fi
