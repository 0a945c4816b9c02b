"""The command line: mkdisk [--define NAME=VALUE]... DESCRIPTION IMAGE."""

import re

from .errors import UsageError

USAGE = """\
usage: mkdisk [--define NAME=VALUE]... DESCRIPTION IMAGE
       mkdisk --help | --version
Builds the disk image IMAGE (a GPT or MBR disk with an EFI system
partition and a boot volume, or a bare BFS, FAT32 or tar medium) from the
description file DESCRIPTION. ${NAME} in the description stands for the
VALUE given with --define; relative paths count from the description's
directory. The image is built beside IMAGE and renamed over it when
complete. Exit status: 0 built, 1 refused or failed, 2 command line not
understood. The description format: docs/mkdisk.md.
"""

_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


class CommandLine:
	def __init__(self):
		self.help = False
		self.version = False
		self.definitions = {}
		self.operands = []


def parse(arguments):
	command_line = CommandLine()
	pending = list(arguments)
	while pending:
		argument = pending.pop(0)
		if argument == "--":
			command_line.operands += pending
			break
		if argument in ("--help", "-h"):
			command_line.help = True
		elif argument == "--version":
			command_line.version = True
		elif argument == "--define" or argument.startswith("--define="):
			if argument == "--define":
				if not pending:
					raise UsageError("--define: needs NAME=VALUE")
				value = pending.pop(0)
			else:
				value = argument[len("--define="):]
			_define(command_line.definitions, value)
		elif argument.startswith("-") and argument != "-":
			raise UsageError(f"{argument}: unknown option")
		else:
			command_line.operands.append(argument)
	if command_line.help or command_line.version:
		return command_line
	if len(command_line.operands) != 2:
		raise UsageError("needs DESCRIPTION and IMAGE, not "
			f"{len(command_line.operands)} operand"
			+ ("" if len(command_line.operands) == 1 else "s"))
	return command_line


def _define(definitions, text):
	name, equals, value = text.partition("=")
	if not equals or _NAME.fullmatch(name) is None:
		raise UsageError(f"--define {text}: must be NAME=VALUE, NAME made of "
			"letters, digits and _")
	if name in definitions:
		raise UsageError(f"--define {name}: given twice")
	definitions[name] = value
