#!/usr/bin/env python3
"""Benchmark of the package file system (not a test; nothing here passes or
fails).

A package of 200 MiB in 20,000 entries (200 directories, files of 256
bytes to 16 KiB and four of about 10 MiB, made of the machine's own
programs and libraries, so that they compress as real files do) is written
by mkkpkg with a zstd and with a zlib heap. For each:

- every file is read in one process, `loader-host package --file P cat-all`
  (mount, walk, each file read through the package file system), against
  the decompressor's own tool on the same chunk data: the compressed chunks
  of the heap taken out of the package, as one multi-frame zstd file for
  `zstd -d`, as gzip members (each chunk's deflate data with a gzip header
  and trailer) for `gzip -d`; the runs are interleaved, throughput is
  output bytes per second and the ratio loader / tool has the goal 0.8;
- the mount time (`loader-host package --file P ls FILE`, one lookup) and
  the peak of the loader heap the mount took (from the heap statistics in
  the debug log), whose goal is under 4 MiB.

usage: benchmark.py [BUILD_DIR]   (default: build, as made by make build)
"""

import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
	"../../../../../benchmarks"))
import measure  # noqa: E402

TOTAL_SIZE = 200 << 20
ENTRIES = 20000
CHUNK_SIZE = 65536
CORPUS_DIRECTORIES = ("/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib")


def corpus(size):
	"""size bytes of the machine's regular files, in a fixed order."""
	parts = []
	total = 0
	for directory in CORPUS_DIRECTORIES:
		for name in sorted(os.listdir(directory)):
			path = os.path.join(directory, name)
			if os.path.islink(path) or not os.path.isfile(path):
				continue
			try:
				with open(path, "rb") as file:
					data = file.read(size - total)
			except OSError:
				continue
			parts.append(data)
			total += len(data)
			if total >= size:
				return b"".join(parts)
	data = b"".join(parts)
	return (data * (size // max(len(data), 1) + 1))[:size]


def make_tree(tree):
	"""ENTRIES entries of TOTAL_SIZE bytes: 200 directories, files of 256
	bytes to 16 KiB and four large ones taking the rest."""
	data = corpus(TOTAL_SIZE)
	directories = 200
	files = ENTRIES - directories
	sizes = [256 + (i * 7919) % (16128) for i in range(files - 4)]
	rest = TOTAL_SIZE - sum(sizes)
	sizes += [rest // 4] * 3 + [rest - 3 * (rest // 4)]
	offset = 0
	for i, size in enumerate(sizes):
		directory = os.path.join(tree, "d%03d" % (i % directories))
		os.makedirs(directory, exist_ok=True)
		with open(os.path.join(directory, "f%05d" % i), "wb") as file:
			file.write(data[offset:offset + size])
		offset += size
	return "d000/f00000"


def chunks(package):
	"""The stored chunks of the package's heap, with their uncompressed
	sizes."""
	with open(package, "rb") as file:
		data = file.read()
	header_size = struct.unpack(">H", data[4:6])[0]
	compressed, uncompressed = struct.unpack(">QQ", data[24:40])
	count = (uncompressed + CHUNK_SIZE - 1) // CHUNK_SIZE
	heap = data[header_size:header_size + compressed]
	table_size = 2 * (count - 1)
	table = struct.unpack(">%dH" % (count - 1), heap[len(heap) - table_size:])
	offset = 0
	result = []
	for i in range(count):
		last = i == count - 1
		stored = compressed - table_size - offset if last else table[i] + 1
		size = uncompressed - i * CHUNK_SIZE if last else CHUNK_SIZE
		result.append((heap[offset:offset + stored], size))
		offset += stored
	return result


def gzip_member(chunk, size):
	"""A zlib stream as a gzip member: the deflate data between the zlib
	header and the Adler-32 trailer, with gzip's header and trailer."""
	raw = zlib.decompress(chunk)
	header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
	trailer = struct.pack("<II", zlib.crc32(raw), size & 0xffffffff)
	return header + chunk[2:-4] + trailer


def heap_peak(log):
	"""What the mount added to the peak of the heap (large allocations
	counted where the loader logs them), from the statistics the package
	command logs before and after it."""
	(_, used_before), (peak_after, _) = measure.heap_statistics(log)[:2]
	return max(peak_after, used_before) - used_before


def tool_input(work, package, compression):
	"""The package's compressed chunks as the tool's input file, and the
	bytes they decompress to (chunks stored raw are left out)."""
	path = os.path.join(work, compression + ".chunks")
	size = 0
	with open(path, "wb") as file:
		for chunk, chunk_size in chunks(package):
			if len(chunk) == chunk_size:
				continue
			file.write(chunk if compression == "zstd"
				else gzip_member(chunk, chunk_size))
			size += chunk_size
	return path, size


def measure_package(tools, work, tree, probe, compression, decompressor,
		repetitions):
	mkkpkg, loader = tools
	package = os.path.join(work, compression + ".kpkg")
	measure.run([mkkpkg, "--compression", compression, "--name", "kelvo",
		"--version", "1", tree, package])
	chunk_file, chunk_bytes = tool_input(work, package, compression)
	tool_label = " ".join(decompressor[:1] + ["-d"])
	times = measure.interleave([
		("loader-host cat-all", [loader, "package", "--file", package,
			"cat-all"]),
		(tool_label, decompressor + [chunk_file]),
		("mount and one lookup", [loader, "package", "--file", package,
			"ls", probe]),
	], repetitions)
	log = os.path.join(work, "heap.log")
	measure.run([loader, "--log", log, "package", "--file", package, "ls",
		probe], stdout=subprocess.DEVNULL)
	peak = heap_peak(log)
	os.unlink(chunk_file)
	os.unlink(package)

	print("%s package, %d entries, %d MiB of files (%d MiB through %s)" % (
		compression, ENTRIES, TOTAL_SIZE >> 20, chunk_bytes >> 20,
		tool_label))
	for label, values in times.items():
		print("  %-24s %8.3f s  (best %.3f s)" % (label,
			measure.median(values), min(values)))
	print("  heap peak of the mount   %8.0f KiB" % (peak / 1024))

	loader_times, tool_times = times["loader-host cat-all"], times[tool_label]
	return [
		measure.Row("package %s: loader / %s throughput" % (compression,
			tool_label), (TOTAL_SIZE / measure.median(loader_times))
			/ (chunk_bytes / measure.median(tool_times)),
			(TOTAL_SIZE / min(loader_times)) / (chunk_bytes / min(tool_times)),
			measure.Goal(0.8)),
		measure.Row("package %s: heap peak of the mount" % compression,
			peak / measure.MIB, peak / measure.MIB,
			measure.Goal(4, "<", " MiB"), " MiB"),
	]


def measure_group(build, work, repetitions):
	tools = (measure.tool(build, "tools/mkkpkg"),
		measure.tool(build, "host/loader-host"))
	tree = os.path.join(work, "package-tree")
	os.mkdir(tree)
	probe = make_tree(tree)
	rows = []
	for compression, decompressor in (("zstd", ["zstd", "-q", "-d", "-c"]),
			("zlib", ["gzip", "-d", "-c"])):
		rows += measure_package(tools, work, tree, probe, compression,
			decompressor, repetitions)
	measure.run(["rm", "-rf", tree])
	return rows


if __name__ == "__main__":
	measure.standalone(measure_group, 5)
