"""Building the pieces of a disk as files of their own: packages (mkkpkg),
BFS volumes (mkbfs), FAT32 volumes (mkfs.fat and mtools) and gzip-compressed
tar media (tar and gzip)."""

import os

from . import tools
from .errors import Refusal
from .values import MIB

# the loader unpacks a tar medium into a region of this size
TAR_UNPACKED_LIMIT = 9 * MIB
_COPY_CHUNK = MIB


def build_package(package, tree_directory):
	package.tree.materialize(tree_directory)
	os.makedirs(os.path.dirname(package.archive), exist_ok=True)
	tools.run("mkkpkg", ["--compression", package.compression,
		"--name", package.package_name, "--version", package.version,
		tree_directory, package.archive], package.location, package.what)


def bfs_arguments(volume):
	arguments = ["--name", volume.name]
	if volume.block_size is not None:
		arguments += ["--block-size", volume.block_size]
	return arguments


def build_bfs(volume, tree_directory, image, extra_arguments=()):
	tools.run("mkbfs", bfs_arguments(volume) + list(extra_arguments)
		+ [tree_directory, image], volume.location, "the BFS volume")


def build_fat(image, size, label, hidden_sectors, tree_directory, location,
		what):
	"""A FAT32 volume of `size` bytes holding the tree of `tree_directory`;
	`hidden_sectors` is the volume's first sector on its disk."""
	create_empty(image, size)
	tools.run("mkfs.fat", ["-F", "32", "-n", label, "-h", str(hidden_sectors),
		image], location, what)
	names = sorted(os.listdir(tree_directory))
	if names:
		tools.run("mcopy", ["-s", "-m", "-i", image]
			+ [os.path.join(tree_directory, name) for name in names] + ["::/"],
			location, what)


def build_tar(tree_directory, archive, location):
	"""A gzip-compressed ustar archive of the tree, with names relative to
	its root (no "./" component, which the loader would take for a
	directory's name)."""
	names = archive + ".names"
	with open(names, "w", encoding="utf-8") as file:
		file.write("".join(name + "\n"
			for name in sorted(os.listdir(tree_directory))))
	plain = archive + ".tar"
	tools.run("tar", ["--format=ustar", "--owner=0", "--group=0",
		"--numeric-owner", "--sort=name", "-C", tree_directory, "-cf", plain,
		"--verbatim-files-from", "--files-from", names], location,
		"the tar medium")
	unpacked = os.path.getsize(plain)
	if unpacked > TAR_UNPACKED_LIMIT:
		raise Refusal(f"the tar medium unpacks to {unpacked} bytes, more than "
			f"the {TAR_UNPACKED_LIMIT} bytes the loader unpacks", location)
	with open(archive, "wb") as output:
		tools.run("gzip", ["-n", "-9", "-c", plain], location,
			"the tar medium", stdout=output)
	os.unlink(plain)


def copy_into(disk, offset, source):
	"""Writes the file `source` into `disk` at `offset`, skipping runs of
	zeros: the disk file is new, so they read as zeros already."""
	with open(source, "rb") as input, open(disk, "r+b") as output:
		position = offset
		while True:
			chunk = input.read(_COPY_CHUNK)
			if not chunk:
				break
			if chunk.count(0) != len(chunk):
				output.seek(position)
				output.write(chunk)
			position += len(chunk)


def create_empty(path, size):
	with open(path, "wb") as file:
		file.truncate(size)
