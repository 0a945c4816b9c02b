"""What the benchmarks share: interleaved timed runs of whole processes,
median and best, the raw-read baselines (dd bs=1M and the extent reader)
and the table of ratios with their goals.

Every timed run is a process of its own, started and waited for, with its
output going to /dev/null; the commands of one comparison take turns, so
that a change of the machine's load falls on all of them alike."""

import hashlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "../.."))
MIB = 1 << 20


def runs(default):
	"""The repetitions of each measurement: BENCH_RUNS, or default."""
	value = os.environ.get("BENCH_RUNS", "")
	if not value:
		return default
	if not value.isdigit() or int(value) < 1:
		sys.exit("BENCH_RUNS must be a positive number, not %r" % value)
	return int(value)


def tool(build, relative):
	"""The path of a built program, or the end of the run when it is
	missing."""
	path = os.path.join(build, relative)
	if not os.access(path, os.X_OK):
		sys.exit("%s is missing (build %s first)" % (path, build))
	return path


def run(arguments, **options):
	return subprocess.run(arguments, check=True, **options)


def wall_time(arguments):
	"""Seconds of one run of arguments, process start included."""
	start = time.perf_counter()
	run(arguments, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
	return time.perf_counter() - start


def interleave(commands, repetitions):
	"""commands: (label, arguments) pairs; each runs repetitions times, the
	labels taking turns. Returns {label: [seconds, ...]}."""
	times = {label: [] for label, _ in commands}
	for _ in range(repetitions):
		for label, arguments in commands:
			times[label].append(wall_time(arguments))
	return times


def median(values):
	return statistics.median(values)


def output_digest(arguments):
	digest = hashlib.sha256()
	with subprocess.Popen(arguments, stdout=subprocess.PIPE) as process:
		for block in iter(lambda: process.stdout.read(MIB), b""):
			digest.update(block)
	if process.returncode != 0:
		sys.exit("%s failed (exit status %d)" % (arguments[0],
			process.returncode))
	return digest.hexdigest()


def check_same_bytes(commands, expected):
	"""Every command must write the bytes whose SHA-256 is expected: a
	reader that is fast because it reads something else is no
	measurement. Run before the timed runs, this also puts what they read
	in the page cache."""
	for label, arguments in commands:
		if output_digest(arguments) != expected:
			sys.exit("benchmark: %s wrote other bytes than the file's" % label)


def file_digest(path):
	digest = hashlib.sha256()
	with open(path, "rb") as file:
		for block in iter(lambda: file.read(MIB), b""):
			digest.update(block)
	return digest.hexdigest()


def dd_command(image, offset, length):
	"""dd bs=1M of length bytes at offset of image."""
	return ["dd", "if=" + image, "bs=1M", "iflag=skip_bytes,count_bytes",
		"skip=%d" % offset, "count=%d" % length, "status=none"]


def extent_reader(work):
	"""The raw reader of a list of extents, compiled into work once."""
	program = os.path.join(work, "read_extents")
	if not os.path.exists(program):
		run(["cc", "-O2", "-o", program, os.path.join(HERE, "read_extents.c")])
	return program


def extents_command(work, image, extents, name):
	"""The raw read of extents ((offset, length) pairs) of image."""
	listing = os.path.join(work, name + ".extents")
	with open(listing, "w") as file:
		for offset, length in extents:
			file.write("%d %d\n" % (offset, length))
	return [extent_reader(work), image, listing]


HEAP_LINE = re.compile(r"maximum boot loader heap usage: (\d+), currently "
	r"used: (\d+)(?:; with large allocations: maximum (\d+), currently "
	r"(\d+))?")


def heap_statistics(log):
	"""(peak, in use) of each heap statistics line of a debug log: with the
	regions of large allocations where the loader counts them, else of the
	heap block alone (as older loaders log)."""
	with open(log, errors="replace") as file:
		lines = HEAP_LINE.findall(file.read())
	return [(int(line[2]), int(line[3])) if line[2] else (int(line[0]),
		int(line[1])) for line in lines]


class Goal:
	"""A figure's goal: a bound and the relation the figure must have to it
	(">=", "<=" or "<")."""

	RELATIONS = {
		">=": lambda value, bound: value >= bound,
		"<=": lambda value, bound: value <= bound,
		"<": lambda value, bound: value < bound,
	}

	def __init__(self, bound, relation=">=", unit=""):
		self.bound = bound
		self.relation = relation
		self.unit = unit

	def text(self):
		return "%s %s%s" % (self.relation, format_value(self.bound), self.unit)

	def met(self, value):
		return self.RELATIONS[self.relation](value, self.bound)


def format_value(value):
	if isinstance(value, str):
		return value
	if abs(value) < 1:
		return "%.3f" % value
	return "%.2f" % value if abs(value) < 100 else "%.0f" % value


class Row:
	"""One line of the final table: a figure's median and best, its goal
	(None: shown only) and whether the median meets it."""

	def __init__(self, label, median, best, goal=None, unit=""):
		self.label = label
		self.median = median
		self.best = best
		self.goal = goal
		self.unit = unit

	def cells(self):
		goal = self.goal.text() if self.goal is not None else ""
		if self.goal is None:
			verdict = ""
		else:
			verdict = "met" if self.goal.met(self.median) else "NOT MET"
		return [self.label, format_value(self.median) + self.unit,
			format_value(self.best) + self.unit, goal, verdict]


def speed_ratio(label, times, subject, baseline, goal=None):
	"""The speed of subject over the speed of baseline (above 1: subject is
	faster), of the medians and of the bests."""
	return Row(label, median(times[baseline]) / median(times[subject]),
		min(times[baseline]) / min(times[subject]), goal)


def compare_file_reads(name, work, image, extents, cat, digest, repetitions,
		fragmented_goal=True):
	"""loader-host's cat (the command cat) of a file whose bytes lie in
	extents ((offset, length) pairs, in file order) of image, against a raw
	read of the extents and, where the file is in one piece, dd bs=1M of
	it. The goal: 0.9 of dd's speed for a file in one piece, of the raw
	read's for a fragmented one (where fragmented_goal). Returns the
	table's rows."""
	extents = merge_extents(extents)
	size = sum(length for _, length in extents)
	contiguous = len(extents) == 1
	commands = [("loader-host cat", cat), ("raw read of the extents",
		extents_command(work, image, extents, "file"))]
	if contiguous:
		commands.append(("dd bs=1M", dd_command(image, extents[0][0], size)))
	check_same_bytes(commands, digest)
	times = interleave(commands, repetitions)
	name = "%s, %s" % (name, "contiguous" if contiguous
		else "fragmented (%d extents)" % len(extents))
	print_times(name, times, size)
	rows = [speed_ratio("%s: cat / raw extents" % name, times,
		"loader-host cat", "raw read of the extents",
		Goal(0.9) if fragmented_goal and not contiguous else None)]
	if contiguous:
		rows.append(speed_ratio("%s: cat / dd bs=1M" % name, times,
			"loader-host cat", "dd bs=1M", Goal(0.9)))
	return rows


def print_times(title, times, size):
	"""The detail of one comparison: median and best time of each command
	and the throughput of its median for size bytes."""
	print(title)
	for label, values in times.items():
		value = median(values)
		print("  %-24s %8.3f s  %8.1f MiB/s  (best %.3f s)" % (label, value,
			size / MIB / value, min(values)))


def print_table(title, rows):
	header = ["", "median", "best", "goal", ""]
	lines = [header] + [row.cells() for row in rows]
	widths = [max(len(line[i]) for line in lines) for i in range(5)]
	print(title)
	for line in lines:
		print("  " + "  ".join(cell.ljust(width) if i == 0 else
			cell.rjust(width) for i, (cell, width) in enumerate(zip(line,
			widths))).rstrip())
	sys.stdout.flush()


def merge_extents(extents):
	"""(offset, length) pairs with the ones that continue each other
	joined."""
	merged = []
	for offset, length in extents:
		if merged and merged[-1][0] + merged[-1][1] == offset:
			merged[-1] = (merged[-1][0], merged[-1][1] + length)
		else:
			merged.append((offset, length))
	return merged


def standalone(measure_group, default_runs):
	"""main() of a benchmark script: measure_group(build, work, runs) on the
	build directory given (build by default), then its table."""
	build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
		else os.path.join(TOP, "build"))
	with tempfile.TemporaryDirectory() as work:
		rows = measure_group(build, work, runs(default_runs))
	print()
	print_table("ratios (median and best of interleaved runs)", rows)
