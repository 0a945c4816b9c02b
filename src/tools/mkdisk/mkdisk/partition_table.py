"""Placing the partitions on the disk and writing the GPT (sgdisk) or the
MBR (sfdisk) that describes them."""

from . import tools
from .errors import Refusal
from .values import MIB

SECTOR = 512
# partitions start on MiB boundaries, the first after the table's MiB
ALIGNMENT = MIB
# room for the backup GPT (33 sectors) at the end of the disk
GPT_TAIL = MIB
_MBR_SECTOR_LIMIT = 2 ** 32

GPT_TYPES = {
	"esp": "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",
	"bfs": "42465331-3BA3-10F1-802A-4B656C766F21",
	# basic data, as other systems name a FAT volume or a bare archive
	"fat": "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
	"tar": "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
}
MBR_TYPES = {"esp": "ef", "bfs": "eb", "fat": "c", "tar": "da"}


class Partition:
	def __init__(self, number, kind, name, size):
		self.number = number
		self.kind = kind
		self.name = name
		self.size = size
		self.offset = None

	@property
	def first_sector(self):
		return self.offset // SECTOR


def place(partitions, table):
	"""Gives each partition its offset; returns the disk size they need."""
	offset = ALIGNMENT
	for partition in partitions:
		partition.offset = offset
		offset = align(offset + partition.size)
	needed = offset + (GPT_TAIL if table == "gpt" else 0)
	if table == "mbr" and needed // SECTOR > _MBR_SECTOR_LIMIT:
		raise Refusal(f"an MBR addresses at most {_MBR_SECTOR_LIMIT} sectors; "
			f"the partitions need {needed // SECTOR}")
	return needed


def write(image, table, partitions, location):
	if table == "gpt":
		_write_gpt(image, partitions, location)
	else:
		_write_mbr(image, partitions, location)


def _write_gpt(image, partitions, location):
	arguments = ["--clear"]
	for partition in partitions:
		number = partition.number
		last = (partition.offset + partition.size) // SECTOR - 1
		arguments += ["-n", f"{number}:{partition.first_sector}:{last}",
			"-t", f"{number}:{GPT_TYPES[partition.kind]}",
			"-c", f"{number}:{partition.name}"]
	tools.run("sgdisk", arguments + [image], location, "the GPT")


def _write_mbr(image, partitions, location):
	script = "label: dos\nunit: sectors\n" + "".join(
		f"start={partition.first_sector}, size={partition.size // SECTOR}, "
		f"type={MBR_TYPES[partition.kind]}\n" for partition in partitions)
	script_path = image + ".sfdisk"
	with open(script_path, "w", encoding="ascii") as file:
		file.write(script)
	with open(script_path, "rb") as input:
		tools.run("sfdisk", ["--no-reread", "--no-tell-kernel", "--quiet",
			image], location, "the MBR", stdin=input)


def align(offset):
	"""`offset` rounded up to the alignment of partitions."""
	return (offset + ALIGNMENT - 1) // ALIGNMENT * ALIGNMENT
