"""Building the disk image a description describes. Everything happens in a
temporary directory next to the output, and the finished image is renamed
over it: a refusal, a failing tool or an interruption leaves the output as
it was and removes the directory."""

import os
import shutil
import tempfile
import time

from . import partition_table, termination, volumes
from .description import read_description
from .errors import Refusal
from .format_rules import check_fat_tree, check_tar_tree
from .partition_table import Partition, align
from .plan import FAT32_MINIMUM, make_plan
from .values import MIB
from .volume_tree import VolumeTree

ESP_BOOT_FILE = "EFI/BOOT/BOOTX64.EFI"


def build_disk(description_path, output, definitions):
	description = read_description(description_path, definitions)
	if os.path.isdir(output):
		raise Refusal(f"{output}: is a directory")
	work = None
	try:
		with termination.held():
			work = _make_work_directory(output)
		image = _Builder(description, work).build()
	except BaseException:
		if work is not None:
			with termination.held():
				_remove_work_directory(work)
		raise
	with termination.held(then_default=True):
		try:
			os.replace(image, output)
			failure = None
		except OSError as error:
			failure = error
		_remove_work_directory(work)
	if failure is not None:
		raise Refusal(f"{output}: cannot write: {failure.strerror}")


def _remove_work_directory(work):
	"""Removes the work directory, again while a tool that was just stopped
	still leaves files behind (a removal racing with them fails)."""
	for _ in range(100):
		shutil.rmtree(work, ignore_errors=True)
		if not os.path.lexists(work):
			return
		time.sleep(0.01)


def _make_work_directory(output):
	try:
		return tempfile.mkdtemp(prefix=f".{os.path.basename(output)}.mkdisk-",
			dir=os.path.dirname(os.path.abspath(output)))
	except OSError as error:
		raise Refusal(f"{output}: cannot create a file beside it: "
			f"{error.strerror}")


class _Builder:
	def __init__(self, description, work):
		self._stage = os.path.join(work, "stage")
		self._image = os.path.join(work, "disk.img")
		self._plan = make_plan(description, self._stage)
		self._volume = self._plan.volume
		self._tree_directory = os.path.join(self._stage, "volume")
		self._archive = os.path.join(self._stage, "medium.tar.gz")

	def build(self):
		volume = self._volume
		if volume.format == "fat":
			check_fat_tree(volume.tree)
		elif volume.format == "tar":
			check_tar_tree(volume.tree)
		for number, package in enumerate(self._plan.packages):
			volumes.build_package(package,
				os.path.join(self._stage, "package-trees", str(number)))
		volume.tree.materialize(self._tree_directory)
		if volume.format == "tar":
			volumes.build_tar(self._tree_directory, self._archive,
				volume.location)
		if self._plan.table == "none":
			self._build_medium()
		else:
			self._build_partitioned()
		return self._image

	def _build_medium(self):
		"""The medium is the volume itself."""
		volume = self._volume
		if volume.format == "bfs":
			size = [] if volume.size is None else ["--size", str(volume.size)]
			volumes.build_bfs(volume, self._tree_directory, self._image, size)
		elif volume.format == "fat":
			volumes.build_fat(self._image, self._fat_size(), volume.name, 0,
				self._tree_directory, volume.location, "the FAT volume")
		else:
			shutil.copyfile(self._archive, self._image)
			if volume.size is not None:
				self._check_archive_fits(volume.size)
				os.truncate(self._image, volume.size)

	def _build_partitioned(self):
		plan, volume = self._plan, self._volume
		partitions = []
		if plan.esp is not None:
			partitions.append(Partition(1, "esp", "EFI system", plan.esp.size))
		boot = Partition(len(partitions) + 1, volume.format,
			volume.name if volume.format != "tar" else "Kelvo",
			self._partition_size())
		partitions.append(boot)
		needed = partition_table.place(partitions, plan.table)
		size = needed
		if plan.size is not None:
			if plan.size < needed:
				raise Refusal(f"size {plan.size}: the partitions need {needed} "
					"bytes", plan.size_entry.location)
			size = plan.size
		volumes.create_empty(self._image, size)
		partition_table.write(self._image, plan.table, partitions,
			volume.location)
		if plan.esp is not None:
			self._write_esp(partitions[0])
		self._write_boot_volume(boot)

	def _write_esp(self, partition):
		esp = self._plan.esp
		tree = VolumeTree("the EFI system partition")
		tree.add_file(ESP_BOOT_FILE, esp.loader, esp.location)
		directory = os.path.join(self._stage, "esp")
		tree.materialize(directory)
		self._write_fat(partition, esp.label, directory, esp.location,
			"the EFI system partition")

	def _write_boot_volume(self, partition):
		volume = self._volume
		if volume.format == "bfs":
			volumes.build_bfs(volume, self._tree_directory, self._image,
				["--partition", str(partition.number)])
		elif volume.format == "fat":
			self._write_fat(partition, volume.name, self._tree_directory,
				volume.location, "the FAT volume")
		else:
			volumes.copy_into(self._image, partition.offset, self._archive)

	def _write_fat(self, partition, label, directory, location, what):
		image = os.path.join(self._stage, f"partition-{partition.number}.img")
		volumes.build_fat(image, partition.size, label,
			partition.first_sector, directory, location, what)
		volumes.copy_into(self._image, partition.offset, image)
		os.unlink(image)

	def _partition_size(self):
		volume = self._volume
		if volume.format == "fat":
			return self._fat_size()
		if volume.format == "tar":
			if volume.size is None:
				return align(os.path.getsize(self._archive))
			self._check_archive_fits(volume.size)
			return volume.size
		if volume.size is not None:
			return volume.size
		# what mkbfs would make of the tree on its own
		trial = os.path.join(self._stage, "trial.bfs")
		volumes.build_bfs(volume, self._tree_directory, trial)
		size = align(os.path.getsize(trial))
		os.unlink(trial)
		return size

	def _fat_size(self):
		if self._volume.size is not None:
			return self._volume.size
		contents = self._volume.tree.content_bytes()
		return max(FAT32_MINIMUM, align(contents + contents // 4 + 8 * MIB))

	def _check_archive_fits(self, size):
		archive = os.path.getsize(self._archive)
		if archive > size:
			raise Refusal(f"size {size}: the tar medium takes {archive} bytes",
				self._volume.size_entry.location)
