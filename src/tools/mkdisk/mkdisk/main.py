"""mkdisk's entry: exit status 0 built, 1 refused or failed, 2 command line
not understood."""

import sys

from . import command_line, termination
from .disk_build import build_disk
from .errors import Refusal, UsageError
from .revision import REVISION

EXIT_REFUSED = 1
EXIT_USAGE = 2


def main(arguments):
	try:
		parsed = command_line.parse(arguments)
	except UsageError as error:
		sys.stderr.write(f"mkdisk: {error}\n{command_line.USAGE}")
		return EXIT_USAGE
	if parsed.version:
		return _print(f"mkdisk (Kelvo boot loader) {REVISION}\n")
	if parsed.help:
		return _print(command_line.USAGE)
	termination.catch()
	try:
		build_disk(parsed.operands[0], parsed.operands[1], parsed.definitions)
	except Refusal as error:
		sys.stderr.write(f"mkdisk: {error}\n")
		return EXIT_REFUSED
	except termination.Terminated:
		sys.stderr.write("mkdisk: interrupted; nothing was written\n")
		return EXIT_REFUSED
	return 0


def _print(text):
	# a full disk or a closed pipe must not pass for success
	try:
		sys.stdout.write(text)
		sys.stdout.flush()
	except OSError as error:
		sys.stderr.write(f"mkdisk: standard output: {error.strerror}\n")
		return EXIT_REFUSED
	return 0
