"""From a description to a plan of the disk: the partition table, the EFI
system partition, the boot volume with its tree, and the packages to build
for it. Every rule that involves more than one line is checked here, before
any tool runs."""

import os
import re

from .description import Section
from .errors import Refusal
from .values import MIB, is_valid_entry_name
from .volume_tree import VolumeTree

# where the loader looks on a boot volume
PACKAGES = "system/packages"
ADMINISTRATIVE = PACKAGES + "/administrative"
ACTIVATED_PACKAGES = "activated-packages"
DRIVER_SETTINGS = "home/config/settings/kernel/drivers"
PACKAGE_SETTINGS = "system/settings/packages"

# 65525 clusters of 512 bytes, the tables and the reserved sectors: the
# smallest volume that is FAT32, the only FAT the loader reads
FAT32_MINIMUM = 33 * MIB
ESP_SIZE = 64 * MIB
_FAT_LABEL = re.compile(r"[A-Z0-9 !#$%&'()\-@^_`{}~]{1,11}")
_BFS_NAME_LENGTH = 31
_PACKAGE_KEYS = ("package-file", "package-name", "version", "compression",
	"activated-packages")


class EspPlan:
	def __init__(self, section):
		self.location = section.location
		self.loader = section.value("loader")
		self.label = section.value("label", "KELVO_ESP")
		self.size = section.value("size", ESP_SIZE)
		_check_fat_label(section)
		_check_fat_size(section)


class PackagePlan:
	"""A package to build with mkkpkg from `tree` into `archive`."""

	def __init__(self, section, what, archive):
		self.location = section.location
		self.what = what
		self.tree = VolumeTree(what)
		self.archive = archive
		self.file_name = section.value("package-file", "kelvo.kpkg")
		self.package_name = section.value("package-name", "kelvo")
		self.version = section.value("version", "1.0-1")
		self.compression = section.value("compression", "zstd")


class VolumePlan:
	def __init__(self, section):
		self.location = section.location
		self.format = section.value("format", "bfs")
		self.layout = section.value("layout", "packaged")
		self.size_entry = section.entry("size")
		self.size = section.value("size")
		self.block_size = section.value("block-size")
		self.name = section.value("name",
			"KELVO" if self.format == "fat" else "Kelvo")
		self.tree = VolumeTree("the volume")
		self._check(section)

	def _check(self, section):
		if self.format != "bfs" and section.has("block-size"):
			raise Refusal("block-size: only a BFS volume has a block size",
				section.entry("block-size").location)
		if self.format == "tar" and section.has("name"):
			raise Refusal("name: a tar medium has no name of its own",
				section.entry("name").location)
		if self.format == "fat":
			_check_fat_label(section, "name")
			_check_fat_size(section)
		if self.format == "bfs":
			_check_bfs_name(section)
		if self.layout == "plain" and section.has("package-settings"):
			raise Refusal("package-settings: only a packaged volume reads the "
				"package settings", section.entry("package-settings").location)


class DiskPlan:
	def __init__(self, description):
		self.path = description.path
		disk = description.section("disk") or Section("disk", None, None)
		self.table = disk.value("table", "gpt")
		self.size_entry = disk.entry("size")
		self.size = disk.value("size")
		esp = description.section("esp")
		self.esp = EspPlan(esp) if esp else None
		if self.table == "none":
			if esp is not None:
				raise Refusal("[esp]: a medium without a partition table "
					"(table none) has no EFI system partition", esp.location)
			if self.size_entry is not None:
				raise Refusal("size: without a partition table the medium is "
					"the volume; give the size in [volume]",
					self.size_entry.location)
		self.volume = None
		self.packages = []


def make_plan(description, stage):
	"""The plan of the disk; generated files (activated-packages) are
	written below the host directory `stage`, packages are planned there."""
	plan = DiskPlan(description)
	volume_section = description.section("volume")
	if volume_section is None:
		raise Refusal(f"{description.path}: describes no boot volume (a "
			"[volume] section)")
	volume = plan.volume = VolumePlan(volume_section)
	_add_contents(volume.tree, volume_section, "")
	for entry in volume_section.entries("driver-settings"):
		source = entry.values[0]
		name = (entry.values[1] if len(entry.values) > 1
			else os.path.basename(source))
		volume.tree.add_file(f"{DRIVER_SETTINGS}/{name}", source,
			entry.location)
	entry = volume_section.entry("package-settings")
	if entry is not None:
		volume.tree.add_file(PACKAGE_SETTINGS, entry.values[0],
			entry.location)

	system = description.section("system")
	if volume.layout == "plain":
		_plan_plain_system(volume, system, description.states())
	else:
		_plan_packages(plan, system, description.states(), stage)
	return plan


def _plan_plain_system(volume, system, states):
	if states:
		raise Refusal(f"[state {states[0].name}]: only a packaged volume has "
			"package states", states[0].location)
	if system is None:
		return
	for key in _PACKAGE_KEYS:
		if system.has(key):
			raise Refusal(f"{key}: a plain volume has no packages (layout "
				"plain)", system.entry(key).location)
	volume.tree.add_directory("system", system.location)
	_add_contents(volume.tree, system, "system")


def _plan_packages(plan, system, states, stage):
	tree = plan.volume.tree
	tree.add_directory(PACKAGES, plan.volume.location)
	generated = _GeneratedFiles(os.path.join(stage, "generated"))
	sections = ([system] if system else []) + states
	for number, section in enumerate(sections):
		if section.kind == "system":
			directory, what = PACKAGES, "the system package"
			activated = f"{ADMINISTRATIVE}/{ACTIVATED_PACKAGES}"
		else:
			directory = f"{ADMINISTRATIVE}/{section.name}"
			what = f"the package of state {section.name}"
			activated = f"{directory}/{ACTIVATED_PACKAGES}"
			tree.add_directory(directory, section.location)
		package = PackagePlan(section, what,
			os.path.join(stage, "packages", f"{number}.kpkg"))
		if _add_contents(package.tree, section, ""):
			plan.packages.append(package)
			tree.add_file(f"{directory}/{package.file_name}",
				package.archive, section.location)
			names = [package.file_name]
		else:
			names = None
		entry = section.entry("activated-packages")
		if entry is not None:
			names = None if entry.values == ["none"] else entry.values
		if names is not None:
			tree.add_file(activated, generated.write(
				"".join(name + "\n" for name in names)),
				(entry or section).location)


def _add_contents(tree, section, prefix):
	"""The tree and file lines of a section, below `prefix`; true when
	there were any."""
	def below(path):
		return f"{prefix}/{path}" if prefix and path else prefix or path

	for entry in section.entries("tree"):
		destination = entry.values[1] if len(entry.values) > 1 else ""
		tree.add_tree(below(destination), entry.values[0], entry.location)
	for entry in section.entries("file"):
		tree.add_file(below(entry.values[1]), entry.values[0], entry.location)
	return section.has("tree") or section.has("file")


class _GeneratedFiles:
	def __init__(self, directory):
		self._directory = directory
		self._count = 0

	def write(self, text):
		os.makedirs(self._directory, exist_ok=True)
		path = os.path.join(self._directory, str(self._count))
		self._count += 1
		with open(path, "w", encoding="utf-8") as file:
			file.write(text)
		return path


def _check_fat_label(section, key="label"):
	entry = section.entry(key)
	if entry is not None and _FAT_LABEL.fullmatch(entry.values[0]) is None:
		raise Refusal(f'{key} "{entry.values[0]}": a FAT volume label is 1 to '
			"11 capital letters, digits, spaces or the characters "
			"!#$%&'()-@^_`{}~", entry.location)


def _check_fat_size(section):
	entry = section.entry("size")
	if entry is not None and entry.values[0] < FAT32_MINIMUM:
		raise Refusal(f"size {entry.values[0]}: a FAT32 volume needs at least "
			f"{FAT32_MINIMUM} bytes (33M)", entry.location)


def _check_bfs_name(section):
	entry = section.entry("name")
	if entry is None:
		return
	name = entry.values[0]
	if len(name.encode("utf-8")) > _BFS_NAME_LENGTH \
			or not is_valid_entry_name(name):
		raise Refusal(f'name "{name}": a BFS volume name is 1 to '
			f'{_BFS_NAME_LENGTH} bytes, not "." or "..", without "/"',
			entry.location)
