"""What a FAT volume and a tar medium cannot hold, checked on the planned
tree so that the refusal names the line that placed the entry."""

from .errors import Refusal
from .volume_tree import DIRECTORY, LINK

_FAT_FORBIDDEN = set('"*/:<>?\\|') | {chr(code) for code in range(0x20)}
_FAT_NAME_UNITS = 255
# the loader reads a tar header's 100-byte name and link fields as
# NUL-terminated texts and never the ustar prefix field
TAR_NAME_LIMIT = 99


def check_fat_tree(tree):
	names = {}
	for path, entry in tree.entries():
		if not path:
			continue
		parent, _, name = path.rpartition("/")
		if entry.kind == LINK:
			raise Refusal(f"{path}: FAT cannot hold a symbolic link",
				entry.location)
		if _FAT_FORBIDDEN & set(name) or name.endswith((".", " ")):
			raise Refusal(f'{path}: FAT cannot hold the name "{name}" (no '
				'control characters or "*/:<>?\\|, no final dot or space)',
				entry.location)
		if len(name.encode("utf-16-le")) // 2 > _FAT_NAME_UNITS:
			raise Refusal(f"{path}: a FAT name has at most {_FAT_NAME_UNITS} "
				"characters", entry.location)
		key = (parent, name.upper())
		if key in names:
			_refuse_case_clash((path, entry), names[key])
		names[key] = (path, entry)


def _refuse_case_clash(one, other):
	"""Refuses at the later of the two lines that placed the names."""
	(path, entry), (other_path, _) = sorted((one, other),
		key=lambda placed: -placed[1].location.line)
	raise Refusal(f"{path}: FAT does not tell letter case apart, and "
		f"{other_path} is on the volume too", entry.location)


def check_tar_tree(tree):
	for path, entry in tree.entries():
		if not path:
			continue
		name = path + "/" if entry.kind == DIRECTORY else path
		if len(name.encode("utf-8")) > TAR_NAME_LIMIT:
			raise Refusal(f"{path}: a tar medium holds paths of at most "
				f"{TAR_NAME_LIMIT} bytes", entry.location)
		if entry.kind == LINK \
				and len(entry.target.encode("utf-8")) > TAR_NAME_LIMIT:
			raise Refusal(f"{path}: a tar medium holds link targets of at most "
				f"{TAR_NAME_LIMIT} bytes", entry.location)
