#!/usr/bin/env python3
"""Benchmark of the package file system (not a test; nothing here passes or
fails).

A package of 200 MiB in 20,000 entries (200 directories, files of 256
bytes to 16 KiB and four of about 10 MiB, made of the machine's own programs and libraries, so that they
compress as real files do) is written by mkkpkg with a zstd and with a zlib
heap. For each:

- every file is read in one process, `loader-host package --file P cat-all`
  (mount, walk, each file read through the package file system), against
  the decompressor's own tool on the same chunk data: the compressed chunks
  of the heap taken out of the package, as one multi-frame zstd file for
  `zstd -d`, as gzip members (each chunk's deflate data with a gzip header
  and trailer) for `gzip -d`; throughput is output bytes per second and the
  ratio loader / tool is printed (the goal is at least 0.8);
- the mount time (`loader-host package --file P ls FILE`, one lookup) and
  the peak of the loader heap the mount took (from the heap statistics in
  the debug log).

usage: benchmark.py [BUILD_DIR]   (default: build, as made by make build)
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

REPEATS = 3
TOTAL_SIZE = 200 << 20
ENTRIES = 20000
CHUNK_SIZE = 65536
CORPUS_DIRECTORIES = ("/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib")


def best_time(arguments, output=subprocess.DEVNULL):
	best = None
	for _ in range(REPEATS):
		start = time.perf_counter()
		subprocess.run(arguments, check=True, stdout=output)
		elapsed = time.perf_counter() - start
		best = elapsed if best is None or elapsed < best else best
	return best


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
	lines = re.findall(r"maximum boot loader heap usage: (\d+), currently "
		r"used: (\d+)", open(log).read())
	(_, used_before), (peak_after, _) = lines[:2]
	return max(int(peak_after), int(used_before)) - int(used_before)


def main():
	build = sys.argv[1] if len(sys.argv) > 1 else "build"
	mkkpkg = os.path.join(build, "tools", "mkkpkg")
	loader = os.path.join(build, "host", "loader-host")
	with tempfile.TemporaryDirectory() as work:
		tree = os.path.join(work, "tree")
		os.mkdir(tree)
		probe = make_tree(tree)
		print("package: %d entries, %d MiB of files" % (ENTRIES,
			TOTAL_SIZE >> 20))
		print("%-5s %9s %7s %9s %9s %9s %7s %9s %10s" % ("heap", "package",
			"stored", "loader", "tool", "ratio", "", "mount", "heap peak"))
		print("%-5s %9s %7s %9s %9s %9s %7s %9s %10s" % ("", "(MiB)",
			"chunks", "(MiB/s)", "(MiB/s)", "", "", "(ms)", "(KiB)"))
		for compression, tool in (("zstd", ["zstd", "-q", "-d", "-c"]),
				("zlib", ["gzip", "-d", "-c"])):
			package = os.path.join(work, compression + ".kpkg")
			subprocess.run([mkkpkg, "--compression", compression, "--name",
				"kelvo", "--version", "1", tree, package], check=True)

			stored = chunks(package)
			raw = sum(1 for chunk, size in stored if len(chunk) == size)
			tool_input = os.path.join(work, compression + ".chunks")
			tool_bytes = 0
			with open(tool_input, "wb") as file:
				for chunk, size in stored:
					if len(chunk) == size:
						continue
					file.write(chunk if compression == "zstd"
						else gzip_member(chunk, size))
					tool_bytes += size

			loader_time = best_time([loader, "package", "--file", package,
				"cat-all"])
			tool_time = best_time(tool + [tool_input])
			mount_time = best_time([loader, "package", "--file", package,
				"ls", probe])
			log = os.path.join(work, "heap.log")
			subprocess.run([loader, "--log", log, "package", "--file",
				package, "ls", probe], check=True,
				stdout=subprocess.DEVNULL)

			loader_rate = TOTAL_SIZE / loader_time / (1 << 20)
			tool_rate = tool_bytes / tool_time / (1 << 20)
			print("%-5s %9.1f %7d %9.0f %9.0f %9.2f %7s %9.1f %10.0f" % (
				compression, os.path.getsize(package) / (1 << 20), raw,
				loader_rate, tool_rate, loader_rate / tool_rate, "",
				mount_time * 1000, heap_peak(log) / 1024))
		print("loader: cat-all of every file in one process; tool: %s and "
			"%s on the compressed chunks; best of %d runs" % ("zstd -d",
			"gzip -d", REPEATS))


if __name__ == "__main__":
	main()
