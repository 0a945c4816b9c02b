#!/usr/bin/env python3
"""mkdisk's images checked with tools of their own: sgdisk and sfdisk for
the partition tables, mtools for the FAT volumes, tar and gzip for the tar
medium, and loader-host (the loader's own readers) for what the boot volume
holds; the packages are compared with what mkkpkg makes of the same tree.

    mkdisk_test.py --mkdisk PROGRAM --loader-host PROGRAM --mkkpkg PROGRAM
                   [--kernel FILE] [unittest arguments]

--kernel puts a real kernel image on the disks; without it the kernel is a
file of random bytes, which is all that building a disk needs."""

import argparse
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS = {}
BFS_TYPE = "42465331-3BA3-10F1-802A-4B656C766F21"
ESP_TYPE = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
SBIN_PATH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
STATE = "state_2023-05-06_09:30:00"


def run(arguments, check=True, **options):
	result = subprocess.run(arguments, stdout=subprocess.PIPE,
		stderr=subprocess.PIPE, env=dict(os.environ, PATH=SBIN_PATH,
			MTOOLS_SKIP_CHECK="1"), **options)
	if check and result.returncode != 0:
		raise AssertionError(f"{arguments} failed ({result.returncode}): "
			+ result.stderr.decode(errors="replace"))
	return result


def write(path, data):
	os.makedirs(os.path.dirname(path), exist_ok=True)
	with open(path, "wb" if isinstance(data, bytes) else "w") as file:
		file.write(data)


def read(path):
	with open(path, "rb") as file:
		return file.read()


def regular_files(top):
	"""The regular files below `top`: relative path → bytes."""
	files = {}
	for directory, _, names in os.walk(top):
		for name in names:
			path = os.path.join(directory, name)
			if not os.path.islink(path):
				files[os.path.relpath(path, top)] = read(path)
	return files


def tree_paths(top):
	"""Every entry below `top` (directories, files, links), sorted."""
	paths = []
	for directory, directories, names in os.walk(top):
		paths += [os.path.relpath(os.path.join(directory, name), top)
			for name in directories + names]
	return sorted(paths)


class Fixture:
	"""The input files of the descriptions: a loader, a system tree with a
	kernel, modules in the add-on directories and a link, an older kernel,
	settings files."""

	def __init__(self, directory):
		self.directory = directory
		generator = random.Random(12)
		self.loader = self.path("loader.efi")
		write(self.loader, generator.randbytes(3000))
		self.kernel = self.path("sys/kernel_x86_64")
		if TOOLS.get("kernel"):
			os.makedirs(self.path("sys"))
			shutil.copyfile(TOOLS["kernel"], self.kernel)
		else:
			write(self.kernel, generator.randbytes(20000))
		write(self.path("sys/add-ons/kernel/boot/disk_module"),
			generator.randbytes(700))
		write(self.path("sys/add-ons/kernel/file_systems/fs_module"),
			generator.randbytes(900))
		os.symlink("add-ons/kernel", self.path("sys/kernel-add-ons"))
		self.old_kernel = self.path("old_kernel")
		write(self.old_kernel, generator.randbytes(15000))
		self.settings = self.path("kernel.settings")
		write(self.settings, "load_symbols true\n")
		self.package_settings = self.path("packages.settings")
		write(self.package_settings, 'Package kelvo {\n\tEntryBlacklist {\n'
			'\t\tadd-ons/kernel/boot/disk_module\n\t}\n}\n')

	def path(self, name):
		return os.path.join(self.directory, name)

	def tree_files(self):
		return regular_files(self.path("sys"))


class MkdiskCase(unittest.TestCase):
	def setUp(self):
		self.directory = tempfile.mkdtemp(prefix="mkdisk-test-")
		self.fixture = Fixture(os.path.join(self.directory, "in"))
		self.output_directory = os.path.join(self.directory, "out")
		os.mkdir(self.output_directory)

	def tearDown(self):
		shutil.rmtree(self.directory)

	def mkdisk(self, description, image="disk.img", arguments=()):
		path = self.fixture.path("disk.desc")
		write(path, description)
		output = os.path.join(self.output_directory, image)
		result = run([sys.executable, TOOLS["mkdisk"]] + list(arguments)
			+ [path, output], check=False)
		return result, output

	def build(self, description, arguments=()):
		result, output = self.mkdisk(description, arguments=arguments)
		self.assertEqual(result.returncode, 0, result.stderr.decode())
		self.assertEqual(os.listdir(self.output_directory), ["disk.img"])
		return output

	def listing(self, image):
		"""What the loader lists on every volume: path → entry."""
		result = run([TOOLS["loader-host"], "--disk", image, "ls", "--json",
			"-R", "/"])
		return {entry["path"]: entry for entry in json.loads(result.stdout)}

	def loader_cat(self, image, path):
		return run([TOOLS["loader-host"], "--disk", image, "cat", path]).stdout

	def loader_partitions(self, image):
		result = run([TOOLS["loader-host"], "--disk", image, "partitions",
			"--json"])
		return json.loads(result.stdout)

	def independent_package(self, source, version="1.0-1"):
		"""What mkkpkg makes of `source` on its own."""
		output = os.path.join(self.directory, "independent.kpkg")
		run([TOOLS["mkkpkg"], "--name", "kelvo", "--version", version, source,
			output])
		return read(output)

	def check_package(self, image, path, source, version="1.0-1"):
		"""The package at `path` is the one mkkpkg makes of `source`, and
		the loader's package file system reads the files of `source` in it
		when loader-host has the package command."""
		expected = self.independent_package(source, version)
		self.assertEqual(self.listing(image)[path]["size"], len(expected))
		self.assertEqual(self.loader_cat(image, path), expected)
		help_text = run([TOOLS["loader-host"], "--help"]).stdout.decode()
		if "package PATH" not in help_text:
			return
		result = run([TOOLS["loader-host"], "--disk", image, "package", path,
			"ls", "--json", "-R"])
		listed = {entry["path"]: entry for entry in json.loads(result.stdout)}
		self.assertEqual(sorted(listed), tree_paths(source))
		for name, data in regular_files(source).items():
			self.assertEqual(listed[name]["size"], len(data), name)
			self.assertEqual(run([TOOLS["loader-host"], "--disk", image,
				"package", path, "cat", name]).stdout, data, name)

	def check_esp(self, image, first_sector, sectors):
		"""The EFI system partition is a sound FAT32 volume holding the
		loader as the default boot file, and nothing else."""
		where = f"{image}@@{first_sector * 512}"
		listing = run(["mdir", "-i", where, "-/", "-b", "::/"]).stdout.decode()
		self.assertEqual(listing.split(), ["::/EFI/", "::/EFI/BOOT/",
			"::/EFI/BOOT/BOOTX64.EFI"])
		self.assertEqual(run(["mtype", "-i", where,
			"::/EFI/BOOT/BOOTX64.EFI"]).stdout, read(self.fixture.loader))
		partition = os.path.join(self.directory, "esp.img")
		with open(image, "rb") as disk, open(partition, "wb") as copy:
			disk.seek(first_sector * 512)
			copy.write(disk.read(sectors * 512))
		self.assertIn("32 bit entries", run(["fsck.fat", "-n", "-v",
			partition]).stdout.decode())


def gpt_partitions(image):
	"""(number, first sector, last sector, type GUID, name) from sgdisk."""
	table = run(["sgdisk", "-p", image]).stdout.decode().splitlines()
	start = next(index for index, line in enumerate(table)
		if line.lstrip().startswith("Number")) + 1
	partitions = []
	for line in table[start:]:
		words = line.split()
		number = int(words[0])
		info = run(["sgdisk", "-i", str(number), image]).stdout.decode()
		guid = next(line.split(":")[1].split()[0] for line in info.splitlines()
			if line.startswith("Partition GUID code"))
		partitions.append((number, int(words[1]), int(words[2]), guid,
			" ".join(words[6:])))
	return partitions


def mbr_partitions(image):
	table = json.loads(run(["sfdisk", "--json", image]).stdout)["partitiontable"]
	assert table["label"] == "dos"
	return [(partition["start"], partition["size"], partition["type"])
		for partition in table["partitions"]]


class PartitionedDisks(MkdiskCase):
	def test_gpt_disk_with_packaged_bfs_volume_states_and_settings(self):
		fixture = self.fixture
		image = self.build(f"""\
# a GPT disk with everything a packaged volume may hold
[disk]
table gpt

[esp]
loader ${{IN}}/loader.efi

[volume]
name "Kelvo Demo"
driver-settings kernel.settings kernel
driver-settings kernel.settings an_exceptionally_long_settings_name
package-settings packages.settings
file kernel.settings home/config/notes

[system]
tree sys

[state {STATE}]
file old_kernel kernel_x86_64
package-file kelvo-0.9.kpkg
version 0.9

[state state_2022-01-01_00:00:00]
activated-packages kelvo-0.8.kpkg
""", ["--define", f"IN={fixture.directory}"])
		partitions = gpt_partitions(image)
		self.assertEqual([partition[0] for partition in partitions], [1, 2])
		(_, esp_first, esp_last, esp_type, esp_name), \
			(_, bfs_first, bfs_last, bfs_type, bfs_name) = partitions
		self.assertEqual((esp_first, esp_type, esp_name),
			(2048, ESP_TYPE, "EFI system"))
		self.assertEqual((bfs_type, bfs_name), (BFS_TYPE, "Kelvo Demo"))
		self.assertEqual(bfs_first % 2048, 0)
		self.assertGreater(bfs_first, esp_last)
		# the backup GPT fits behind the last partition
		self.assertLessEqual((bfs_last + 34) * 512, os.path.getsize(image))
		self.check_esp(image, esp_first, esp_last - esp_first + 1)

		scanned = {partition["offset"]: partition
			for partition in self.loader_partitions(image)}
		self.assertEqual(scanned[bfs_first * 512]["size"],
			(bfs_last - bfs_first + 1) * 512)

		listing = self.listing(image)
		volume = "/Kelvo Demo"
		self.assertEqual(listing[volume]["partition"], 2)
		packages = f"{volume}/system/packages"
		administrative = f"{packages}/administrative"
		self.check_package(image, f"{packages}/kelvo.kpkg", fixture.path("sys"))
		expected_texts = {
			f"{administrative}/activated-packages": b"kelvo.kpkg\n",
			f"{administrative}/{STATE}/activated-packages":
				b"kelvo-0.9.kpkg\n",
			f"{administrative}/state_2022-01-01_00:00:00/activated-packages":
				b"kelvo-0.8.kpkg\n",
			f"{volume}/home/config/settings/kernel/drivers/kernel":
				read(fixture.settings),
			f"{volume}/home/config/settings/kernel/drivers/"
				"an_exceptionally_long_settings_name": read(fixture.settings),
			f"{volume}/system/settings/packages":
				read(fixture.package_settings),
			f"{volume}/home/config/notes": read(fixture.settings),
		}
		for path, text in expected_texts.items():
			with self.subTest(path=path):
				self.assertEqual(self.loader_cat(image, path), text)
		# the old state's package holds its own kernel, and only it
		old_tree = os.path.join(self.directory, "old-tree")
		os.mkdir(old_tree)
		shutil.copy2(fixture.old_kernel, f"{old_tree}/kernel_x86_64")
		self.check_package(image, f"{administrative}/{STATE}/kelvo-0.9.kpkg",
			old_tree, "0.9")
		self.assertNotIn(f"{administrative}/state_2022-01-01_00:00:00/"
			"kelvo.kpkg", listing)
		# nothing but what the description placed
		volume_paths = sorted(path[len(volume) + 1:] for path in listing
			if path.startswith(volume + "/"))
		self.assertEqual(volume_paths, sorted([
			"home", "home/config", "home/config/notes", "home/config/settings",
			"home/config/settings/kernel",
			"home/config/settings/kernel/drivers",
			"home/config/settings/kernel/drivers/kernel",
			"home/config/settings/kernel/drivers/"
				"an_exceptionally_long_settings_name",
			"system", "system/settings", "system/settings/packages",
			"system/packages", "system/packages/kelvo.kpkg",
			"system/packages/administrative",
			"system/packages/administrative/activated-packages",
			f"system/packages/administrative/{STATE}",
			f"system/packages/administrative/{STATE}/activated-packages",
			f"system/packages/administrative/{STATE}/kelvo-0.9.kpkg",
			"system/packages/administrative/state_2022-01-01_00:00:00",
			"system/packages/administrative/state_2022-01-01_00:00:00/"
				"activated-packages",
		]))

	def test_mbr_disk_with_packaged_bfs_volume(self):
		image = self.build("""\
[disk]
table mbr
size 80M
[esp]
loader loader.efi
size 34M
[volume]
block-size 4096
[system]
tree sys
activated-packages kelvo_loader-1.kpkg kelvo.kpkg
""")
		self.assertEqual(os.path.getsize(image), 80 * 1024 * 1024)
		(esp_start, esp_size, esp_type), (bfs_start, bfs_size, bfs_type) = \
			mbr_partitions(image)
		self.assertEqual((esp_start, esp_size, esp_type), (2048, 34 * 2048, "ef"))
		self.assertEqual((bfs_start % 2048, bfs_type), (0, "eb"))
		self.assertGreaterEqual(bfs_start, esp_start + esp_size)
		self.check_esp(image, esp_start, esp_size)
		self.check_package(image, "/Kelvo/system/packages/kelvo.kpkg",
			self.fixture.path("sys"))
		self.assertEqual(self.loader_cat(image,
			"/Kelvo/system/packages/administrative/activated-packages"),
			b"kelvo_loader-1.kpkg\nkelvo.kpkg\n")
		superblock = read(image)[bfs_start * 512 + 512:bfs_start * 512 + 560]
		self.assertEqual(int.from_bytes(superblock[40:44], "little"), 4096)

	def test_fat_boot_volume(self):
		image = self.build("""\
[disk]
table mbr
[volume]
format fat
layout plain
name KELVO_BOOT
driver-settings kernel.settings
[system]
file sys/kernel_x86_64 kernel_x86_64
tree sys/add-ons add-ons
""")
		((start, size, kind),) = mbr_partitions(image)
		self.assertEqual((start, kind), (2048, "c"))
		where = f"{image}@@{start * 512}"
		self.assertEqual(run(["mtype", "-i", where,
			"::/system/kernel_x86_64"]).stdout, read(self.fixture.kernel))
		self.assertIn("KELVO_BOOT", run(["mlabel", "-i", where, "-s",
			"::"]).stdout.decode())
		listing = self.listing(image)
		volume = next(path for path, entry in listing.items()
			if entry.get("partition") == 1)
		names = {path[len(volume) + 1:].lower(): entry
			for path, entry in listing.items() if path.startswith(volume + "/")}
		self.assertEqual(names["system/kernel_x86_64"]["size"],
			os.path.getsize(self.fixture.kernel))
		self.assertEqual(names["system/add-ons/kernel/boot/disk_module"]["size"],
			700)
		self.assertIn("home/config/settings/kernel/drivers/kernel.settings",
			names)


class Media(MkdiskCase):
	def test_unpackaged_bfs_volume(self):
		image = self.build("""\
[disk]
table none
[volume]
layout plain
name Plain
[system]
tree sys
""")
		listing = self.listing(image)
		self.assertEqual(listing["/Plain"]["partition"], 0)
		for name, data in self.fixture.tree_files().items():
			with self.subTest(name=name):
				path = f"/Plain/system/{name}"
				self.assertEqual(listing[path]["size"], len(data))
				self.assertEqual(self.loader_cat(image, path), data)
		link = listing["/Plain/system/kernel-add-ons"]
		self.assertEqual((link["type"], link["target"]),
			("link", "add-ons/kernel"))
		self.assertNotIn("/Plain/system/packages", listing)

	def test_gzip_tar_medium(self):
		image = self.build("""\
[disk]
table none
[volume]
format tar
layout plain
driver-settings kernel.settings kernel
[system]
tree sys
""")
		run(["gzip", "-t", image])
		names = run(["tar", "-tzf", image]).stdout.decode().split()
		self.assertIn("system/kernel_x86_64", names)
		self.assertFalse([name for name in names if name.startswith(".")])
		headers = run(["gzip", "-dc", image]).stdout
		self.assertEqual(headers[257:263], b"ustar\0")
		listing = self.listing(image)
		root = "/Boot from CD-ROM"
		for name, data in self.fixture.tree_files().items():
			with self.subTest(name=name):
				self.assertEqual(self.loader_cat(image,
					f"{root}/system/{name}"), data)
		self.assertEqual(listing[f"{root}/system/kernel-add-ons"]["target"],
			"add-ons/kernel")
		self.assertEqual(self.loader_cat(image,
			f"{root}/home/config/settings/kernel/drivers/kernel"),
			read(self.fixture.settings))

	def test_packaged_volume_without_system_package(self):
		image = self.build("""\
[disk]
table none
[volume]
[state state_2023-01-02_10:00:00]
activated-packages none
""")
		listing = self.listing(image)
		self.assertEqual(sorted(path for path in listing
			if path.startswith("/Kelvo/")), [
			"/Kelvo/system", "/Kelvo/system/packages",
			"/Kelvo/system/packages/administrative",
			"/Kelvo/system/packages/administrative/state_2023-01-02_10:00:00"])


# description, line named, words the message holds
BAD_DESCRIPTIONS = [
	("table gpt\n", 1, "outside any section"),
	("[disk]\n[partition]\n", 2, "not a section"),
	("[disk]\ncolour blue\n", 2, "not a key of [disk]"),
	("[disk]\ntable gpt mbr\n", 2, "takes 1 value, not 2"),
	("[disk]\ntable apm\n", 2, "must be one of gpt, mbr, none"),
	("[disk]\nsize 12Q\n", 2, "not a number of bytes"),
	("[disk]\nsize 1000\n", 2, "multiple of 512"),
	("[disk]\ntable gpt\ntable mbr\n", 3, "given twice"),
	("[disk]\n[disk]\n", 2, "given twice (first at line 1)"),
	("[esp]\nsize 40M\n[volume]\n", 1, "needs a loader line"),
	("[esp]\nloader missing.efi\n", 2, "missing.efi: cannot examine"),
	("[volume]\ntree loader.efi\n", 2, "not a directory"),
	("[volume]\nfile sys system\n", 2, "not a regular file"),
	("[volume]\nfile loader.efi /EFI/x\n", 2, "without a leading /"),
	("[volume]\nfile loader.efi a/../b\n", 2, "not a path of names"),
	("[volume]\nfile ${LOADER} x\n", 2, "${LOADER} is not defined"),
	("[volume]\nname \"Kelvo\n", 2, "cannot split"),
	("[state]\n", 1, "needs the state's name"),
	("[state old_one]\n", 1, 'begins with "state_"'),
	("[system x]\n", 1, "takes no name"),
	("[system]\nversion 1..2\n", 2, "not of the form"),
	("[system]\nversion 1-99999999999\n", 2, "below 2^32"),
	("[volume]\nfile loader.efi x\nfile kernel.settings x\n", 3,
		"already in the volume, placed by line 2"),
	("[volume]\nfile loader.efi x\nfile kernel.settings x/y\n", 3,
		"x in the volume is a file, placed by line 2"),
	("[volume]\nlayout plain\nfile loader.efi system/kernel_x86_64\n"
		"[system]\ntree sys\n", 5, "already in the volume, placed by line 3"),
	("[volume]\nfile loader.efi system/packages/kelvo.kpkg\n[system]\n"
		"tree sys\n", 3, "already in the volume, placed by line 2"),
	("[disk]\ntable none\n[esp]\nloader loader.efi\n[volume]\n", 3,
		"has no EFI system partition"),
	("[disk]\ntable none\nsize 10M\n[volume]\n", 3, "give the size in [volume]"),
	("[volume]\nlayout plain\n[state state_1]\n", 3,
		"only a packaged volume has package states"),
	("[volume]\nlayout plain\n[system]\nversion 2\n", 4,
		"a plain volume has no packages"),
	("[volume]\nlayout plain\npackage-settings kernel.settings\n", 3,
		"only a packaged volume reads"),
	("[volume]\nformat fat\nblock-size 2048\n", 3, "only a BFS volume"),
	("[volume]\nformat tar\nname X\n", 3, "a tar medium has no name"),
	("[volume]\nformat fat\nsize 16M\n", 3, "needs at least"),
	("[volume]\nformat fat\nname kelvo\n", 3, "FAT volume label"),
	("[esp]\nloader loader.efi\nlabel TOO_LONG_LABEL\n[volume]\n", 3,
		"FAT volume label"),
	("[volume]\nname a/b\n", 2, "a BFS volume name"),
	("[volume]\nformat fat\nlayout plain\n[system]\ntree sys\n", 5,
		"FAT cannot hold a symbolic link"),
	("[volume]\nformat fat\nfile loader.efi a:b\n", 3,
		'FAT cannot hold the name "a:b"'),
	("[volume]\nformat fat\nfile loader.efi Boot\nfile loader.efi BOOT\n", 4,
		"FAT does not tell letter case apart"),
	("[volume]\nformat tar\nfile loader.efi " + "d/" * 50 + "f\n", 3,
		"paths of at most 99 bytes"),
	("[volume]\ndriver-settings kernel.settings a/b\n", 2,
		"not a name a path can reach"),
	("[system]\nactivated-packages\n", 2, "needs at least one value"),
	# refused only once tools have run
	("[disk]\ntable none\n[volume]\nlayout plain\nsize 16K\n[system]\n"
		"tree sys\n", 3, "mkbfs failed"),
	("[disk]\nsize 2M\n[esp]\nloader loader.efi\n[volume]\n[system]\ntree sys\n",
		2, "the partitions need"),
	("[disk]\ntable none\n[volume]\nformat tar\nsize 512\n[system]\ntree sys\n",
		5, "the tar medium takes"),
]


class Refusals(MkdiskCase):
	def test_bad_descriptions_name_the_line_and_leave_no_image(self):
		for description, line, words in BAD_DESCRIPTIONS:
			with self.subTest(description=description):
				result, output = self.mkdisk(description)
				message = result.stderr.decode()
				self.assertEqual(result.returncode, 1, message)
				self.assertIn(f"disk.desc:{line}: ", message)
				self.assertIn(words, message)
				self.assertEqual(len(message.strip().splitlines()), 1, message)
				self.assertEqual(os.listdir(self.output_directory), [])

	def test_refusals_leave_an_existing_image_unchanged(self):
		# one refused while reading, one by a failing tool
		for description in (description for description, _, words
				in BAD_DESCRIPTIONS if words in ("not a key of [disk]",
					"mkbfs failed")):
			with self.subTest(description=description):
				image = os.path.join(self.output_directory, "disk.img")
				write(image, b"the old image")
				result, _ = self.mkdisk(description)
				self.assertEqual(result.returncode, 1)
				self.assertEqual(read(image), b"the old image")
				self.assertEqual(os.listdir(self.output_directory),
					["disk.img"])

	def test_terminated_build_leaves_nothing(self):
		path = self.fixture.path("disk.desc")
		write(path, "[esp]\nloader loader.efi\n[volume]\n[system]\ntree sys\n")
		output = os.path.join(self.output_directory, "disk.img")
		process = subprocess.Popen([sys.executable, TOOLS["mkdisk"], path,
			output], stderr=subprocess.PIPE, env=dict(os.environ,
				PATH=SBIN_PATH))
		# the volume's tree is in place once the tools are at work
		deadline = time.monotonic() + 10
		while not glob.glob(os.path.join(self.output_directory,
				".disk.img.mkdisk-*", "stage", "volume")):
			self.assertIsNone(process.poll(), "finished before it was stopped")
			self.assertLess(time.monotonic(), deadline)
			time.sleep(0.005)
		process.terminate()
		_, errors = process.communicate()
		self.assertEqual(process.returncode, 1, errors)
		self.assertIn(b"interrupted", errors)
		self.assertEqual(os.listdir(self.output_directory), [])

	def test_description_without_a_volume(self):
		result, _ = self.mkdisk("[disk]\ntable gpt\n")
		self.assertEqual(result.returncode, 1)
		self.assertIn("disk.desc: describes no boot volume",
			result.stderr.decode())

	def test_unreadable_description_and_output_place(self):
		result = run([sys.executable, TOOLS["mkdisk"], self.fixture.path("none"),
			os.path.join(self.output_directory, "x.img")], check=False)
		self.assertEqual(result.returncode, 1)
		self.assertIn("none: cannot read", result.stderr.decode())
		result, _ = self.mkdisk("[volume]\n", image="missing/x.img")
		self.assertEqual(result.returncode, 1)
		self.assertIn("cannot create a file beside it", result.stderr.decode())


class CommandLine(MkdiskCase):
	def test_usage_errors_exit_with_2(self):
		for arguments in ([], ["one"], ["a", "b", "c"], ["--frobnicate", "a",
				"b"], ["--define", "NOEQUALS", "a", "b"], ["--define",
				"1X=2", "a", "b"], ["--define", "X=1", "--define", "X=2", "a",
				"b"], ["--define"]):
			with self.subTest(arguments=arguments):
				result = run([sys.executable, TOOLS["mkdisk"]] + arguments,
					check=False)
				self.assertEqual(result.returncode, 2)
				self.assertTrue(result.stderr.startswith(b"mkdisk: "))
				self.assertIn(b"usage: mkdisk", result.stderr)

	def test_help_and_version(self):
		# run as a program, through its own first line
		result = run([TOOLS["mkdisk"], "--help"])
		self.assertTrue(result.stdout.startswith(b"usage: mkdisk"))
		result = run([TOOLS["mkdisk"], "--version"])
		self.assertRegex(result.stdout.decode(),
			r"^mkdisk \(Kelvo boot loader\) krev[0-9]+(\+dirty)?\n$")
		with open("/dev/full", "w") as full:
			result = subprocess.run([sys.executable, TOOLS["mkdisk"], "--help"],
				stdout=full, stderr=subprocess.PIPE)
		self.assertEqual(result.returncode, 1)
		self.assertIn(b"standard output", result.stderr)

	def test_definitions_fill_values(self):
		image = self.build("[disk]\ntable none\n[volume]\nname ${NAME}\n"
			"layout plain\n[system]\nfile ${KERNEL} kernel_x86_64\n",
			["--define", "NAME=Defined", "--define",
				f"KERNEL={self.fixture.kernel}"])
		self.assertEqual(self.loader_cat(image,
			"/Defined/system/kernel_x86_64"), read(self.fixture.kernel))


def main():
	parser = argparse.ArgumentParser()
	for tool in ("mkdisk", "loader-host", "mkkpkg"):
		parser.add_argument("--" + tool, required=True)
	parser.add_argument("--kernel")
	options, rest = parser.parse_known_args()
	TOOLS.update({key.replace("_", "-"): value
		for key, value in vars(options).items()})
	unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
	main()
