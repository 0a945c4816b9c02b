"""Running the tools that build the pieces: mkbfs and mkkpkg from beside
mkdisk, the system's partitioning, FAT and archive tools from the PATH
(and sbin, which a user's PATH often lacks). A tool that fails is a
refusal that names the description line it was working for."""

import os
import shutil
import subprocess
import sys

from .errors import Refusal

_SYSTEM_PATH = os.pathsep.join(
	[os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
# the Debian package of each system tool, for the message when one is missing
_PACKAGES = {
	"sgdisk": "gdisk",
	"sfdisk": "fdisk",
	"mkfs.fat": "dosfstools",
	"mmd": "mtools",
	"mcopy": "mtools",
	"tar": "tar",
	"gzip": "gzip",
}
_OWN_TOOLS = ("mkbfs", "mkkpkg")


def tools_directory():
	"""Where mkbfs and mkkpkg are: beside mkdisk (the program file, also
	when it is reached through a link)."""
	return os.path.dirname(os.path.realpath(sys.argv[0]))


def find(tool):
	if tool in _OWN_TOOLS:
		path = os.path.join(tools_directory(), tool)
		if not os.access(path, os.X_OK):
			raise Refusal(f"{tool} is missing: mkdisk expects it at {path}")
		return path
	path = shutil.which(tool, path=_SYSTEM_PATH)
	if path is None:
		raise Refusal(f"{tool} is missing (Debian package {_PACKAGES[tool]})")
	return path


def run(tool, arguments, location, what, stdin=None, stdout=None):
	"""Runs `tool` with `arguments`; a failure is refused at `location` as
	"WHAT: TOOL failed: its message"."""
	environment = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C")
	try:
		result = subprocess.run([find(tool)] + arguments, env=environment,
			stdin=stdin if stdin is not None else subprocess.DEVNULL,
			stdout=stdout if stdout is not None else subprocess.PIPE,
			stderr=subprocess.PIPE)
	except OSError as error:
		raise Refusal(f"{what}: cannot run {tool}: {error.strerror}", location)
	if result.returncode != 0:
		message = result.stderr.decode("utf-8", "replace").strip()
		if not message and result.stdout:
			message = result.stdout.decode("utf-8", "replace").strip()
		status = (f"exit status {result.returncode}" if result.returncode > 0
			else f"signal {-result.returncode}")
		raise Refusal(f"{what}: {tool} failed ({status}): "
			+ (" / ".join(message.splitlines()[-4:]) or "no message"),
			location)
	return result.stdout
