#!/usr/bin/env python3
"""Benchmark of the BFS reader (not a test; nothing here passes or fails).

1. loader-host cat of a 64 MiB file on a fragmented BFS volume, against
   reading the raw bytes of the file's extents from the image (dd of each
   extent, done in one process with pread so that no process start is
   counted) and against dd of 64 MiB in one piece; the ratios are printed.
2. The cost of looking up one name in a directory of 100, 10,000 and
   100,000 entries: device reads and time-stamp-counter cycles per lookup,
   which must grow like the depth of the directory's tree.

usage: benchmark.py [BUILD_DIR]   (default: build, as made by make build)
"""

import os
import subprocess
import sys
import tempfile
import time

REPEATS = 5


def best_time(function):
	best = None
	for _ in range(REPEATS):
		start = time.perf_counter()
		function()
		elapsed = time.perf_counter() - start
		best = elapsed if best is None or elapsed < best else best
	return best


def run(arguments, **options):
	return subprocess.run(arguments, check=True, **options)


def make_volume(mkbfs, tree, image, block_size, fragment):
	arguments = [mkbfs, "--block-size", str(block_size), "--name", "Bench"]
	if fragment:
		arguments.append("--fragment")
	run(arguments + [tree, image])


def cat_benchmark(tools, work):
	mkbfs, loader, benchmark = tools
	tree = os.path.join(work, "cat-tree")
	os.mkdir(tree)
	size = 64 << 20
	with open(os.path.join(tree, "big.bin"), "wb") as file:
		file.write(os.urandom(size))

	print("cat of a 64 MiB file, best of %d runs" % REPEATS)
	print("%-7s %8s %12s %12s %12s %10s %10s" % ("block", "extents",
		"cat (s)", "extents (s)", "dd (s)", "cat/ext", "cat/dd"))
	for block_size in (1024, 2048, 4096, 8192):
		image = os.path.join(work, "cat-%d.img" % block_size)
		make_volume(mkbfs, tree, image, block_size, True)
		listing = run([benchmark, "extents", image, "big.bin"],
			capture_output=True, text=True).stdout.split("\n")
		extents = [tuple(map(int, line.split())) for line in listing if line]
		assert sum(length for _, length in extents) == size

		def cat():
			run([loader, "--disk", image, "cat", "/Bench/big.bin"],
				stdout=subprocess.DEVNULL)

		def read_extents():
			fd = os.open(image, os.O_RDONLY)
			for offset, length in extents:
				os.pread(fd, length, offset)
			os.close(fd)

		def dd():
			run(["dd", "if=" + image, "of=/dev/null", "bs=1M", "count=64",
				"status=none"])

		cat_time = best_time(cat)
		extents_time = best_time(read_extents)
		dd_time = best_time(dd)
		print("%-7d %8d %12.3f %12.3f %12.3f %10.2f %10.2f" % (block_size,
			len(extents), cat_time, extents_time, dd_time,
			cat_time / extents_time, cat_time / dd_time))
		os.unlink(image)


def lookup_benchmark(tools, work):
	mkbfs, loader, benchmark = tools
	print()
	print("one lookup by name (LookupDontTraverse: the tree search and the "
		"entry's inode),\n1 KiB blocks and nodes, 20000 lookups of random "
		"names")
	print("%-9s %12s %17s %18s" % ("entries", "tree bytes", "reads/lookup",
		"cycles/lookup"))
	for entries in (100, 10000, 100000):
		tree = os.path.join(work, "lookup-%d" % entries)
		directory = os.path.join(tree, "dir")
		os.makedirs(directory)
		for i in range(entries):
			os.close(os.open(os.path.join(directory, "entry-%d" % i),
				os.O_CREAT | os.O_WRONLY, 0o644))
		image = os.path.join(work, "lookup-%d.img" % entries)
		make_volume(mkbfs, tree, image, 1024, False)
		result = run([benchmark, "lookup", image, "dir", "entry-",
			str(entries), "20000"], capture_output=True, text=True).stdout
		fields = result.split()
		values = dict(zip(fields[0::2], fields[1::2]))
		print("%-9d %12s %17s %18s" % (entries, values["tree_bytes"],
			values["reads_per_lookup"], values["cycles_per_lookup"]))
		os.unlink(image)


def main():
	build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
	tools = (os.path.join(build, "tools", "mkbfs"),
		os.path.join(build, "host", "loader-host"),
		os.path.join(build, "benchmarks", "bfs_benchmark"))
	for tool in tools:
		if not os.access(tool, os.X_OK):
			sys.exit("benchmark.py: %s is missing (make build first)" % tool)
	with tempfile.TemporaryDirectory() as work:
		cat_benchmark(tools, work)
		lookup_benchmark(tools, work)


if __name__ == "__main__":
	main()
