"""The signals that end a run (Ctrl-C, kill, a closed terminal). While the
image is built they become an exception, so that the work directory is
removed as after a refusal; while it is committed or removed they are held
back, so that neither is left half done."""

import contextlib
import signal

_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Terminated(Exception):
	pass


def _raise_terminated(number, frame):
	raise Terminated()


def catch():
	"""From now on the signals raise Terminated."""
	for number in _SIGNALS:
		signal.signal(number, _raise_terminated)


@contextlib.contextmanager
def held(then_default=False):
	"""Holds the signals back for the block. A signal that arrived meanwhile
	is delivered at its end: as Terminated, or with `then_default` as the
	signal's default action (the image is complete; the run just ends)."""
	previous = signal.pthread_sigmask(signal.SIG_BLOCK, _SIGNALS)
	try:
		yield
	finally:
		if then_default:
			for number in _SIGNALS:
				signal.signal(number, signal.SIG_DFL)
		signal.pthread_sigmask(signal.SIG_SETMASK, previous)
