"""Reading a disk description: sections of "KEY VALUE..." lines.

    # a comment            whole-line comments and blank lines are skipped
    [section]              starts a section ([state NAME] for a state)
    key value value        words are split as a POSIX shell splits them,
                           so "two words" is one value; ${NAME} is the value
                           given with --define NAME=VALUE

Every refusal names the line it is about. docs/mkdisk.md describes the
sections and keys."""

import os
import re
import shlex

from . import values
from .errors import Location, Refusal

_VARIABLE = re.compile(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}")
_HEADER = re.compile(r"\[\s*([a-z]+)(?:\s+(.*?))?\s*\]")


class Key:
	"""A key of a section: the kinds of its words (the last ones optional
	from `required` on), whether it may be given more than once, and
	whether its words are a list of one kind."""

	def __init__(self, kinds, required=None, repeatable=False, is_list=False):
		self.kinds = kinds
		self.required = len(kinds) if required is None else required
		self.repeatable = repeatable
		self.is_list = is_list

	def read(self, key, words, location, base):
		if self.is_list:
			if not words:
				raise Refusal(f"{key}: needs at least one value", location)
			return [self._read_word(self.kinds[0], word, location, base)
				for word in words]
		if not self.required <= len(words) <= len(self.kinds):
			raise Refusal(f"{key}: {self._count_text()}, not {len(words)}",
				location)
		return [self._read_word(kind, word, location, base)
			for kind, word in zip(self.kinds, words)]

	def _count_text(self):
		if self.required == len(self.kinds):
			count = self.required
			return f"takes {count} value" + ("" if count == 1 else "s")
		return f"takes {self.required} to {len(self.kinds)} values"

	@staticmethod
	def _read_word(kind, word, location, base):
		if getattr(kind, "is_input", False):
			return kind(word, location, base)
		return kind(word, location)


_CONTENT_KEYS = {
	"tree": Key([values.input_directory, values.destination], required=1,
		repeatable=True),
	"file": Key([values.input_file, values.destination], repeatable=True),
}

_PACKAGE_KEYS = dict(_CONTENT_KEYS, **{
	"package-file": Key([values.entry_name]),
	"package-name": Key([values.entry_name]),
	"version": Key([values.version]),
	"compression": Key([values.choice(("zstd", "zlib", "none"))]),
	"activated-packages": Key([values.entry_name], is_list=True),
})

SECTIONS = {
	"disk": {
		"table": Key([values.choice(("gpt", "mbr", "none"))]),
		"size": Key([values.size]),
	},
	"esp": {
		"loader": Key([values.input_file]),
		"size": Key([values.size]),
		"label": Key([values.text]),
	},
	"volume": dict(_CONTENT_KEYS, **{
		"format": Key([values.choice(("bfs", "fat", "tar"))]),
		"layout": Key([values.choice(("packaged", "plain"))]),
		"name": Key([values.text]),
		"size": Key([values.size]),
		"block-size": Key([values.choice(("1024", "2048", "4096", "8192"))]),
		"driver-settings": Key([values.input_file, values.entry_name],
			required=1, repeatable=True),
		"package-settings": Key([values.input_file]),
	}),
	"system": _PACKAGE_KEYS,
	"state": _PACKAGE_KEYS,
}

REQUIRED_KEYS = {"esp": ("loader",)}


class Entry:
	"""One key line: its values and where it was written."""

	def __init__(self, values, location):
		self.values = values
		self.location = location


class Section:
	def __init__(self, kind, name, location):
		self.kind = kind
		self.name = name
		self.location = location
		self._entries = {}

	def add(self, key, entry):
		self._entries.setdefault(key, []).append(entry)

	def has(self, key):
		return key in self._entries

	def entries(self, key):
		return self._entries.get(key, [])

	def entry(self, key):
		"""The one line of a key given at most once, or None."""
		entries = self._entries.get(key)
		return entries[0] if entries else None

	def value(self, key, default=None):
		"""The first value of a key given at most once."""
		entry = self.entry(key)
		return default if entry is None else entry.values[0]

	def keys(self):
		return self._entries.keys()


class Description:
	def __init__(self, path):
		self.path = path
		self.sections = []

	def section(self, kind):
		for section in self.sections:
			if section.kind == kind:
				return section
		return None

	def states(self):
		return [section for section in self.sections if section.kind == "state"]


def read_description(path, definitions):
	"""Reads and checks the description file at `path`; `definitions` maps
	the names of ${NAME} to their values."""
	try:
		with open(path, "rb") as file:
			data = file.read()
	except OSError as error:
		raise Refusal(f"{path}: cannot read: {error.strerror}")
	base = os.path.dirname(os.path.abspath(path))
	description = Description(path)
	section = None
	for number, raw in enumerate(data.split(b"\n"), 1):
		location = Location(path, number)
		try:
			line = raw.decode("utf-8").strip()
		except UnicodeDecodeError:
			raise Refusal("not UTF-8 text", location)
		if not line or line.startswith("#"):
			continue
		if line.startswith("["):
			section = _read_header(line, location, description)
			description.sections.append(section)
			continue
		words = _split(line, location, definitions)
		if section is None:
			raise Refusal(f"{words[0]}: a key outside any section (start one "
				"with [disk], [esp], [volume], [system] or [state NAME])",
				location)
		_read_key(section, words, location, base)
	for section in description.sections:
		for key in REQUIRED_KEYS.get(section.kind, ()):
			if not section.has(key):
				raise Refusal(f"[{section.kind}] needs a {key} line",
					section.location)
	return description


def _read_header(line, location, description):
	match = _HEADER.fullmatch(line)
	if match is None:
		raise Refusal(f'"{line}": a section header is [NAME] or '
			"[state NAME]", location)
	kind, name = match.group(1), match.group(2)
	if kind not in SECTIONS:
		raise Refusal(f"[{kind}]: not a section (disk, esp, volume, system, "
			"state)", location)
	if kind == "state":
		if not name:
			raise Refusal("[state] needs the state's name: [state NAME]",
				location)
		values.state_name(name, location)
	elif name:
		raise Refusal(f"[{kind}] takes no name", location)
	for other in description.sections:
		if other.kind == kind and other.name == name:
			what = f"[state {name}]" if name else f"[{kind}]"
			raise Refusal(f"{what} is given twice (first at line "
				f"{other.location.line})", location)
	return Section(kind, name, location)


def _split(line, location, definitions):
	try:
		words = shlex.split(line)
	except ValueError as error:
		raise Refusal(f"cannot split the line into words: {error}", location)
	return [_substitute(word, location, definitions) for word in words]


def _substitute(word, location, definitions):
	def value(match):
		name = match.group(1)
		if name not in definitions:
			raise Refusal(f"${{{name}}} is not defined (give --define "
				f"{name}=VALUE)", location)
		return definitions[name]
	return _VARIABLE.sub(value, word)


def _read_key(section, words, location, base):
	key = words[0]
	spec = SECTIONS[section.kind].get(key)
	if spec is None:
		known = ", ".join(sorted(SECTIONS[section.kind]))
		raise Refusal(f"{key}: not a key of [{section.kind}] ({known})",
			location)
	previous = section.entry(key)
	if previous is not None and not spec.repeatable:
		raise Refusal(f"{key}: given twice in [{section.kind}] (first at line "
			f"{previous.location.line})", location)
	section.add(key, Entry(spec.read(key, words[1:], location, base),
		location))
