#!/usr/bin/env python3
"""Benchmark of the BFS reader (not a test; it fails only when a reader
gives other bytes than the file's).

1. loader-host cat of a 64 MiB file, for every block size, once in one run
   of blocks and once fragmented (mkbfs --fragment), against a raw read of
   the file's extents out of the image and, for the file in one piece,
   against dd bs=1M of its bytes; each run a process writing to /dev/null,
   the runs interleaved.
2. The cost of looking up one name in a directory of 100, 10,000 and
   100,000 entries: device reads and time-stamp-counter cycles per lookup.
   The reads may grow with the depth of the directory's tree only: the
   goal is at most the tree's header, one node a level of a tree with the
   fewest keys a node can hold, and the entry's inode.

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
# the fewest keys a node of 1 KiB holds in the lookup directories, whose
# keys ("entry-N", its length and its value) take at most 21 bytes: half
# of what fits
MIN_FANOUT = 20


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


def depth_bound(entries):
	"""The most levels a tree of entries can have whose nodes hold
	MIN_FANOUT keys at least."""
	return math.ceil(math.log(entries) / math.log(MIN_FANOUT))


def lookup_rows(tools, work, repetitions):
	print("one lookup by name in a directory (the tree search and the "
		"entry's inode),\n1 KiB blocks and nodes, %d lookups of random names"
		% LOOKUPS)
	print("  %-9s %17s %18s %18s" % ("entries", "reads/lookup",
		"cycles/lookup", "best cycles"))
	rows = []
	for entries in LOOKUP_ENTRIES:
		reads, cycles = measure_lookups(tools, work, entries, repetitions)
		# the tree's header, a node on each level, the entry's inode: a
		# scan of the directory would read a node per MIN_FANOUT entries
		rows.append(measure.Row("BFS lookup, %d entries: device reads/lookup"
			% entries, measure.median(reads), min(reads),
			measure.Goal(depth_bound(entries) + 2, "<=")))
		rows.append(measure.Row("BFS lookup, %d entries: cycles/lookup"
			% entries, measure.median(cycles), min(cycles)))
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
