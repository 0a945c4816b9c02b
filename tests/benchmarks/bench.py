#!/usr/bin/env python3
"""make bench: every benchmark against its baseline, measured in the same
run with interleaved repetitions, and one table of the ratios with their
goals at the end. Not a test: it fails only when a benchmark cannot run or
a reader gives other bytes than the file's.

usage: bench.py [BUILD_DIR [GROUP...]]
  BUILD_DIR  the build to measure (build by default, as made by make build)
  GROUP      fat, bfs, package, boot-heap, ovmf (all by default)
BENCH_RUNS=N sets the repetitions of each measurement (15 by default; the
OVMF boots and the lookup runs: N / 2, at least 1).
"""

import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import time

import measure

FILE_SYSTEMS = os.path.join(measure.TOP,
	"tests/system/boot/loader/file_systems")
BOOT_TIME = os.path.join(measure.TOP,
	"tests/system/boot/platform/efi/boot_time_benchmark.py")


def load(name, path):
	"""A benchmark script as a module (they are all called benchmark.py)."""
	spec = importlib.util.spec_from_file_location(name, path)
	module = importlib.util.module_from_spec(spec)
	spec.loader.exec_module(module)
	return module


def script_group(name, relative):
	def measure_group(build, work, repetitions):
		return load(name, os.path.join(FILE_SYSTEMS, relative)).measure_group(
			build, work, repetitions)
	return measure_group


def boot_heap_group(build, work, repetitions):
	import host_boot_heap
	return host_boot_heap.measure_group(build, work, repetitions)


# a line of the boot-time script's table: a label, the median and the best
# (seconds or a ratio), and a goal where the figure has one
OVMF_ROW = re.compile(r"^(\S.*?)\s+([\d.]+)(s?)\s+([\d.]+)s?"
	r"(?:\s+goal (>=|<=|<) ([\d.]+))?\s*$")


def ovmf_group(build, work, repetitions):
	"""The OVMF boot times as the boot-time script measures and prints
	them; the lines of its table also become rows of the final one."""
	boots = str(max(1, repetitions // 2))
	result = subprocess.run([sys.executable, BOOT_TIME, build, boots],
		stdout=subprocess.PIPE, text=True)
	sys.stdout.write(result.stdout)
	if result.returncode != 0:
		raise SystemExit("the boot-time benchmark failed (exit status %d)"
			% result.returncode)
	rows = []
	for line in result.stdout.splitlines():
		match = OVMF_ROW.match(line.strip())
		if match is None:
			continue
		label, median, unit, best, relation, bound = match.groups()
		goal = measure.Goal(float(bound), relation) if relation else None
		rows.append(measure.Row("OVMF " + label, float(median), float(best),
			goal, unit))
	return rows


GROUPS = (
	("fat", script_group("fat_benchmark", "fat/benchmark.py")),
	("bfs", script_group("bfs_benchmark", "bfs/benchmark.py")),
	("package", script_group("package_benchmark", "packagefs/benchmark.py")),
	("boot-heap", boot_heap_group),
	("ovmf", ovmf_group),
)


def load_average():
	with open("/proc/loadavg") as file:
		return " ".join(file.read().split()[:3])


def main():
	build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
		else os.path.join(measure.TOP, "build"))
	chosen = sys.argv[2:] or [name for name, _ in GROUPS]
	unknown = set(chosen) - {name for name, _ in GROUPS}
	if unknown:
		sys.exit("bench.py: no benchmark group %s (%s)" % (", ".join(
			sorted(unknown)), ", ".join(name for name, _ in GROUPS)))
	repetitions = measure.runs(15)
	print("build %s, %d interleaved runs, %d cores, load average %s" % (build,
		repetitions, os.cpu_count(), load_average()))
	started = time.monotonic()
	rows = []
	failed = []
	with tempfile.TemporaryDirectory(prefix="kelvo-bench-") as work:
		for name, group in GROUPS:
			if name not in chosen:
				continue
			print("\n== %s" % name)
			sys.stdout.flush()
			# one group that cannot run leaves the others' figures standing
			try:
				rows += group(build, work, repetitions)
			except (SystemExit, subprocess.CalledProcessError) as error:
				print("%s: %s" % (name, error), file=sys.stderr)
				failed.append(name)
	print()
	measure.print_table("ratios and figures (median and best of %d "
		"interleaved runs; load average now %s, %.0f s)" % (repetitions,
		load_average(), time.monotonic() - started), rows)
	if failed:
		sys.exit("bench.py: %s could not be measured" % ", ".join(failed))


if __name__ == "__main__":
	main()
