"""The two ways a run fails: a refusal (exit status 1) and a command line
that was not understood (exit status 2)."""


class Location:
	"""A line of the description file."""

	def __init__(self, path, line):
		self.path = path
		self.line = line

	def __str__(self):
		return f"{self.path}:{self.line}"


class Refusal(Exception):
	"""The description, a file it names or a tool refused the build. The
	message names the description line when one is to blame."""

	def __init__(self, message, location=None):
		super().__init__(message)
		self.location = location

	def __str__(self):
		message = super().__str__()
		if self.location is None:
			return message
		return f"{self.location}: {message}"


class UsageError(Exception):
	"""The command line was not understood."""
