#!/usr/bin/env python3
"""Benchmark of the BFS reader (not a test; it fails only when a reader
gives other bytes than the file's).

1. loader-host cat of a 64 MiB file, for every block size, once in one run
   of blocks and once fragmented (mkbfs --fragment), against a raw read of
   the file's extents out of the image and, for the file in one piece,
   against dd bs=1M of its bytes; each run a process writing to /dev/null,
   the runs interleaved.
2. The cost of looking up one name in a directory of 100, 10,000 and
   100,000 entries: device reads and time-stamp-counter cycles per lookup,
   which must grow like the depth of the directory's tree, not like the
   number of its entries.

usage: benchmark.py [BUILD_DIR]   (default: build, as made by make build)
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
	"../../../../../benchmarks"))
import measure  # noqa: E402

FILE_SIZE = 64 << 20
BLOCK_SIZES = (1024, 2048, 4096, 8192)
LOOKUP_ENTRIES = (100, 10000, 100000)
LOOKUPS = 20000


def make_volume(mkbfs, tree, image, block_size, fragment):
	arguments = [mkbfs, "--block-size", str(block_size), "--name", "Bench"]
	if fragment:
		arguments.append("--fragment")
	measure.run(arguments + [tree, image])


def file_extents(benchmark, image, path):
	listing = measure.run([benchmark, "extents", image, path],
		capture_output=True, text=True).stdout.split("\n")
	return [tuple(map(int, line.split())) for line in listing if line]


def measure_cat(tools, work, tree, digest, block_size, fragmented,
		repetitions):
	mkbfs, loader, benchmark = tools
	image = os.path.join(work, "cat.img")
	make_volume(mkbfs, tree, image, block_size, fragmented)
	extents = file_extents(benchmark, image, "big.bin")
	if sum(length for _, length in extents) != FILE_SIZE:
		sys.exit("bfs benchmark: the extents do not cover the file")
	rows = measure.compare_file_reads("BFS %d-byte blocks" % block_size,
		work, image, extents, [loader, "--disk", image, "cat",
		"/Bench/big.bin"], digest, repetitions)
	os.unlink(image)
	return rows


def measure_lookups(tools, work, entries, repetitions):
	"""Device reads and cycles per lookup (lists of the runs)."""
	mkbfs, _, benchmark = tools
	tree = os.path.join(work, "lookup-%d" % entries)
	directory = os.path.join(tree, "dir")
	os.makedirs(directory)
	for i in range(entries):
		os.close(os.open(os.path.join(directory, "entry-%d" % i),
			os.O_CREAT | os.O_WRONLY, 0o644))
	image = os.path.join(work, "lookup.img")
	make_volume(mkbfs, tree, image, 1024, False)
	reads, cycles = [], []
	for _ in range(repetitions):
		result = measure.run([benchmark, "lookup", image, "dir", "entry-",
			str(entries), str(LOOKUPS)], capture_output=True,
			text=True).stdout.split()
		values = dict(zip(result[0::2], result[1::2]))
		reads.append(float(values["reads_per_lookup"]))
		cycles.append(int(values["cycles_per_lookup"]))
	os.unlink(image)
	measure.run(["rm", "-rf", tree])
	print("  %-9d %17.2f %18d %18d" % (entries, measure.median(reads),
		measure.median(cycles), min(cycles)))
	return reads, cycles


def lookup_rows(tools, work, repetitions):
	print("one lookup by name in a directory (the tree search and the "
		"entry's inode),\n1 KiB blocks and nodes, %d lookups of random names"
		% LOOKUPS)
	print("  %-9s %17s %18s %18s" % ("entries", "reads/lookup",
		"cycles/lookup", "best cycles"))
	figures = {entries: measure_lookups(tools, work, entries, repetitions)
		for entries in LOOKUP_ENTRIES}
	rows = []
	for entries in LOOKUP_ENTRIES:
		reads, cycles = figures[entries]
		rows.append(measure.Row("BFS lookup, %d entries: device reads/lookup"
			% entries, measure.median(reads), min(reads)))
		rows.append(measure.Row("BFS lookup, %d entries: cycles/lookup"
			% entries, measure.median(cycles), min(cycles)))
	# A tree's depth grows as log(entries); a scan grows as entries (1000
	# times from the smallest to the largest directory). One is added to
	# both sides so that a cache that leaves no read in the small directory
	# does not divide by zero.
	smallest, largest = LOOKUP_ENTRIES[0], LOOKUP_ENTRIES[-1]
	depth_growth = math.log(largest) / math.log(smallest)
	growth = [(measure.median(figures[largest][i]) + 1)
		/ (measure.median(figures[smallest][i]) + 1) for i in (0, 1)]
	best_growth = [(min(figures[largest][i]) + 1)
		/ (min(figures[smallest][i]) + 1) for i in (0, 1)]
	for i, what in enumerate(("device reads", "cycles")):
		rows.append(measure.Row("BFS lookup %s, %d / %d entries" % (what,
			largest, smallest), growth[i], best_growth[i],
			measure.Goal(depth_growth, "<")))
	return rows


def measure_group(build, work, repetitions):
	tools = (measure.tool(build, "tools/mkbfs"),
		measure.tool(build, "host/loader-host"),
		measure.tool(build, "benchmarks/bfs_benchmark"))
	tree = os.path.join(work, "cat-tree")
	os.mkdir(tree)
	with open(os.path.join(tree, "big.bin"), "wb") as file:
		file.write(os.urandom(FILE_SIZE))
	digest = measure.file_digest(os.path.join(tree, "big.bin"))
	rows = []
	for block_size in BLOCK_SIZES:
		for fragmented in (False, True):
			rows += measure_cat(tools, work, tree, digest, block_size,
				fragmented, repetitions)
	measure.run(["rm", "-rf", tree])
	return rows + lookup_rows(tools, work, max(1, repetitions // 2))


if __name__ == "__main__":
	measure.standalone(measure_group, 9)
