"""The tree a volume or a package will hold, planned entry by entry before
anything is copied: each entry remembers the description line that placed
it, so that two lines placing the same path are refused by name."""

import os
import shutil
import stat

from .errors import Refusal

DIRECTORY = "directory"
FILE = "file"
LINK = "link"

_SPECIAL_TYPES = (
	(stat.S_ISFIFO, "FIFO"),
	(stat.S_ISSOCK, "socket"),
	(stat.S_ISCHR, "character device"),
	(stat.S_ISBLK, "block device"),
)


class TreeEntry:
	def __init__(self, kind, location, source=None, target=None):
		self.kind = kind
		self.location = location
		# the host path copied (a directory's or a link's: where its
		# permissions and times come from)
		self.source = source
		self.target = target


class VolumeTree:
	"""Paths relative to the root, "/" between names; the root is ""."""

	def __init__(self, what):
		self.what = what
		self._entries = {"": TreeEntry(DIRECTORY, None)}

	def add_directory(self, path, location, source=None):
		self._add(path, TreeEntry(DIRECTORY, location, source=source))

	def add_file(self, path, source, location):
		self._add(path, TreeEntry(FILE, location, source=source))

	def add_link(self, path, target, location, source=None):
		self._add(path, TreeEntry(LINK, location, source=source,
			target=target))

	def add_tree(self, path, source, location):
		"""Everything below the host directory `source`, read without
		following links, goes below `path`."""
		self.add_directory(path, location, source)
		pending = [(path, source)]
		while pending:
			directory, host_directory = pending.pop()
			try:
				names = sorted(os.listdir(host_directory))
			except OSError as error:
				raise Refusal(f"{host_directory}: cannot read: "
					f"{error.strerror}", location)
			for name in names:
				inner = f"{directory}/{name}" if directory else name
				host_path = os.path.join(host_directory, name)
				if self._add_host_entry(inner, host_path, location):
					pending.append((inner, host_path))

	def entries(self):
		"""(path, entry) pairs, parents before their contents."""
		return sorted(self._entries.items())

	def content_bytes(self):
		return sum(os.path.getsize(entry.source)
			for _, entry in self.entries() if entry.kind == FILE)

	def materialize(self, directory):
		"""Builds the tree below the empty host directory `directory`."""
		for path, entry in self.entries():
			host_path = os.path.join(directory, path)
			if entry.kind == DIRECTORY:
				os.makedirs(host_path, exist_ok=True)
			elif entry.kind == FILE:
				shutil.copy2(entry.source, host_path)
			else:
				os.symlink(entry.target, host_path)
				if entry.source is not None:
					shutil.copystat(entry.source, host_path,
						follow_symlinks=False)
		# contents change a directory's time, so the times come last
		for path, entry in reversed(self.entries()):
			if entry.kind == DIRECTORY and entry.source is not None:
				shutil.copystat(entry.source, os.path.join(directory, path))

	def _add_host_entry(self, path, host_path, location):
		"""Adds one entry of a host tree; true for a directory to descend
		into."""
		try:
			mode = os.lstat(host_path).st_mode
		except OSError as error:
			raise Refusal(f"{host_path}: cannot examine: {error.strerror}",
				location)
		if stat.S_ISDIR(mode):
			self.add_directory(path, location, host_path)
			return True
		if stat.S_ISREG(mode):
			self.add_file(path, host_path, location)
		elif stat.S_ISLNK(mode):
			self.add_link(path, os.readlink(host_path), location, host_path)
		else:
			kind = next((name for test, name in _SPECIAL_TYPES if test(mode)),
				"unknown")
			raise Refusal(f"{host_path}: unsupported file type ({kind})",
				location)
		return False

	def _add(self, path, entry):
		names = path.split("/") if path else []
		for depth in range(len(names)):
			parent = "/".join(names[:depth])
			existing = self._entries.get(parent)
			if existing is None:
				self._entries[parent] = TreeEntry(DIRECTORY, entry.location)
			elif existing.kind != DIRECTORY:
				raise Refusal(f"{path}: {parent} in {self.what} is a "
					f"{existing.kind}, placed by line "
					f"{existing.location.line}", entry.location)
		existing = self._entries.get(path)
		if existing is None:
			self._entries[path] = entry
		elif existing.kind == DIRECTORY and entry.kind == DIRECTORY:
			if existing.source is None:
				existing.source = entry.source
		else:
			where = ("" if existing.location is None
				else f", placed by line {existing.location.line}")
			raise Refusal(f"{path or '/'}: already in {self.what}{where}",
				entry.location)
