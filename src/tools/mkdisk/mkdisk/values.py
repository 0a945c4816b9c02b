"""The kinds of value a description line holds, each read from its words
with the checks that belong to it. A check that fails raises Refusal with
the line."""

import os
import re
import stat

from .errors import Refusal

MIB = 1024 * 1024
_UNITS = {"": 1, "K": 1024, "M": MIB, "G": 1024 * MIB}
_SIZE = re.compile(r"([0-9]+)([KMG]?)")
# the package version form mkkpkg takes:
# MAJOR[.MINOR[.MICRO]][~PRERELEASE][-REVISION]
_VERSION = re.compile(r"[^.~\-\s]+(\.[^.~\-\s]+(\.[^~\-\s]+)?)?"
	r"(~[^~\-\s]+)?(-[0-9]+)?")


def is_valid_entry_name(name):
	"""A name a path can reach: not empty, "." or "..", without "/" or
	NUL."""
	return name not in ("", ".", "..") and "/" not in name and "\0" not in name


def size(word, location):
	"""A byte count: digits, optionally followed by K, M or G (units of
	1024); positive and a multiple of 512."""
	match = _SIZE.fullmatch(word)
	if match is None:
		raise Refusal(f'size "{word}": not a number of bytes '
			"(digits, optionally followed by K, M or G)", location)
	value = int(match.group(1)) * _UNITS[match.group(2)]
	if value == 0 or value % 512 != 0:
		raise Refusal(f'size "{word}": must be a positive multiple of 512 '
			"bytes", location)
	return value


def choice(options):
	def read(word, location):
		if word not in options:
			raise Refusal(f'"{word}": must be one of '
				+ ", ".join(options), location)
		return word
	return read


def text(word, location):
	return word


def entry_name(word, location):
	if not is_valid_entry_name(word):
		raise Refusal(f'"{word}": not a name a path can reach (empty, ".", '
			'".." or holding "/")', location)
	return word


def destination(word, location):
	"""A path relative to the volume's (or the package's) root, written with
	"/" between names."""
	if word.startswith("/"):
		raise Refusal(f'"{word}": a path on the volume is written relative '
			"to its root, without a leading /", location)
	names = word.rstrip("/").split("/")
	for name in names:
		if not is_valid_entry_name(name):
			raise Refusal(f'"{word}": not a path of names (an empty name, '
				'"." or "..")', location)
	return "/".join(names)


def version(word, location):
	if _VERSION.fullmatch(word) is None or (
			"-" in word and int(word.rsplit("-", 1)[1]) >= 2 ** 32):
		raise Refusal(f'version "{word}": not of the form '
			"MAJOR[.MINOR[.MICRO]][~PRERELEASE][-REVISION] (REVISION a "
			"number below 2^32)", location)
	return word


def state_name(word, location):
	entry_name(word, location)
	if not word.startswith("state_"):
		raise Refusal(f'state "{word}": an old package state\'s name begins '
			'with "state_"', location)
	return word


def _input(kind, test):
	def read(word, location, base):
		path = os.path.join(base, word)
		try:
			mode = os.stat(path).st_mode
		except OSError as error:
			raise Refusal(f"{word}: cannot examine: {error.strerror}",
				location)
		if not test(mode):
			raise Refusal(f"{word}: not a {kind}", location)
		return path
	read.is_input = True
	return read


input_file = _input("regular file", stat.S_ISREG)
input_directory = _input("directory", stat.S_ISDIR)
