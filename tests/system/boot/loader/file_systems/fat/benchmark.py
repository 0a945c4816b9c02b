#!/usr/bin/env python3
"""Benchmark of the FAT reader (not a test; it fails only when a reader
gives other bytes than the file's).

A 64 MiB file on FAT32, for clusters of 512 bytes, 4 KiB and 32 KiB, once in
one run of clusters and once fragmented (mtools fills the holes that
deleted files left): `loader-host cat` against `dd bs=1M` of the same bytes
out of the image (contiguous files) and against a raw read of the file's
extents, each run a process writing to /dev/null, the runs interleaved.

usage: benchmark.py [BUILD_DIR]   (default: build, as made by make build)
"""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
	"../../../../../benchmarks"))
import measure  # noqa: E402

FILE_SIZE = 64 << 20
SECTORS_PER_CLUSTER = (1, 8, 64)
# the holes of the fragmented layout: every other one of these files is
# deleted before the file is written
FILLERS = 128
FILLER_SIZE = 256 << 10
END_OF_CHAIN = 0x0ffffff8


def format_volume(image, sectors):
	"""A FAT32 volume (65525 clusters at least) with room for the file and
	the fillers."""
	size = 65600 * 512 * sectors + FILE_SIZE + FILLERS * FILLER_SIZE + (16 << 20)
	if os.path.exists(image):
		os.unlink(image)
	with open(image, "wb") as file:
		file.truncate(size)
	measure.run(["mkfs.fat", "-F", "32", "-s", str(sectors), image],
		stdout=subprocess.DEVNULL)


def set_next_free(image, value):
	"""The FS-information sector's next-free hint; 0xffffffff makes mtools
	search from the start and fill the holes there."""
	with open(image, "r+b") as file:
		file.seek(512 + 492)
		file.write(struct.pack("<I", value))


def fragment(work, image):
	"""Holes of FILLER_SIZE at the start of the data area."""
	fillers = []
	for i in range(FILLERS):
		path = os.path.join(work, "F%03d.BIN" % i)
		with open(path, "wb") as file:
			file.write(b"\0" * FILLER_SIZE)
		fillers.append(path)
	measure.run(["mcopy", "-i", image] + fillers + ["::"])
	measure.run(["mdel", "-i", image] + ["::F%03d.BIN" % i
		for i in range(0, FILLERS, 2)])
	for path in fillers:
		os.unlink(path)
	set_next_free(image, 0xffffffff)


class Layout:
	"""The cluster chains of a FAT32 image, read from its boot sector and
	its first FAT."""

	def __init__(self, image):
		with open(image, "rb") as file:
			self.image = image
			boot = file.read(512)
			(self.bytes_per_sector, self.sectors_per_cluster, reserved,
				fats) = struct.unpack_from("<HBHB", boot, 11)
			per_fat, self.root = struct.unpack_from("<I4xI", boot, 36)
			file.seek(reserved * self.bytes_per_sector)
			self.fat = file.read(per_fat * self.bytes_per_sector)
		self.data_start = (reserved + fats * per_fat) * self.bytes_per_sector
		self.cluster_size = self.bytes_per_sector * self.sectors_per_cluster

	def offset(self, cluster):
		return self.data_start + (cluster - 2) * self.cluster_size

	def chain(self, cluster):
		while 2 <= cluster < END_OF_CHAIN:
			yield cluster
			cluster = struct.unpack_from("<I", self.fat,
				4 * cluster)[0] & 0x0fffffff

	def find(self, short_name):
		"""First cluster and size of the root directory's entry."""
		with open(self.image, "rb") as file:
			for cluster in self.chain(self.root):
				file.seek(self.offset(cluster))
				directory = file.read(self.cluster_size)
				for entry in range(0, len(directory), 32):
					if directory[entry:entry + 11] == short_name:
						high, low, size = struct.unpack_from("<H4xHI",
							directory, entry + 20)
						return high << 16 | low, size
		sys.exit("fat benchmark: the file is not in the root directory")

	def extents(self, short_name):
		first, size = self.find(short_name)
		extents = measure.merge_extents((self.offset(cluster),
			self.cluster_size) for cluster in self.chain(first))
		# the last cluster holds the file's end only
		offset, length = extents[-1]
		extents[-1] = (offset, length - (sum(e[1] for e in extents) - size))
		return extents


def measure_layout(tools, work, payload, digest, sectors, fragmented,
		repetitions):
	loader, = tools
	image = os.path.join(work, "fat.img")
	format_volume(image, sectors)
	if fragmented:
		fragment(work, image)
	measure.run(["mcopy", "-i", image, payload, "::FILE.BIN"])
	extents = Layout(image).extents(b"FILE    BIN")
	# the goal for fragmented files is BFS's; FAT's is only shown
	rows = measure.compare_file_reads("FAT32 %d-byte clusters" % (sectors
		* 512), work, image, extents, [loader, "--disk", image, "cat",
		"/UNKNOWN/FILE.BIN"], digest, repetitions,
		fragmented_goal=False)
	os.unlink(image)
	return rows


def measure_group(build, work, repetitions):
	tools = (measure.tool(build, "host/loader-host"),)
	payload = os.path.join(work, "file.bin")
	with open(payload, "wb") as file:
		file.write(os.urandom(FILE_SIZE))
	digest = measure.file_digest(payload)
	rows = []
	for sectors in SECTORS_PER_CLUSTER:
		for fragmented in (False, True):
			rows += measure_layout(tools, work, payload, digest, sectors,
				fragmented, repetitions)
	os.unlink(payload)
	return rows


if __name__ == "__main__":
	measure.standalone(measure_group, 9)
