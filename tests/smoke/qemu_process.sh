# Sourced by the QEMU tests: a work directory of the run's own, so that runs
# may go in parallel, and the QEMU started in the background ($qemu_pid),
# both gone when the test ends however it ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-qemu.XXXXXX") || exit 1
qemu_pid=

stop_qemu() {
	if [ -n "$qemu_pid" ]; then
		kill "$qemu_pid" 2>/dev/null
		wait "$qemu_pid" 2>/dev/null
		qemu_pid=
	fi
}

trap 'stop_qemu; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
