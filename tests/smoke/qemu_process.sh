# Sourced by the QEMU tests: a work directory of the run's own, so that runs
# may go in parallel, and the QEMU started in the background (start_qemu,
# $qemu_pid), both gone when the test ends however it ends; the firmware
# files, and a check of a serial log for faults.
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

ovmf_code=/usr/share/OVMF/OVMF_CODE_4M.fd
ovmf_vars=/usr/share/OVMF/OVMF_VARS_4M.fd

# require_machine TEST TOOL...: the firmware files, QEMU and the other tools
# the test TEST runs, or the test ends naming what is missing.
require_machine() {
	name=$1
	shift
	for file in "$ovmf_code" "$ovmf_vars"; do
		if [ ! -f "$file" ]; then
			echo "$name: $file is missing (package ovmf)" >&2
			exit 1
		fi
	done
	for tool in qemu-system-x86_64 "$@"; do
		if ! command -v "$tool" >/dev/null 2>&1; then
			echo "$name: $tool is missing" >&2
			exit 1
		fi
	done
}

# start_qemu TEST DISK...: QEMU (q35, TCG, OVMF with fresh variables) in
# the background on the disk images, COM1 written to $log; the command is
# shown first as "TEST: COMMAND".
start_qemu() {
	name=$1
	shift
	cp "$ovmf_vars" "$work/vars.fd" || exit 1
	log=$work/serial.log
	: > "$log"
	disks=$#
	set -- "$@" qemu-system-x86_64 -machine q35,accel=tcg -m 256 \
		-display none -monitor none -net none -no-reboot \
		-drive "if=pflash,format=raw,unit=0,readonly=on,file=$ovmf_code" \
		-drive "if=pflash,format=raw,unit=1,file=$work/vars.fd"
	# the disk images given first move behind the firmware's drives
	while [ "$disks" -gt 0 ]; do
		set -- "$@" -drive "format=raw,file=$1"
		shift
		disks=$((disks - 1))
	done
	set -- "$@" -serial "file:$log"
	echo "$name: $*"
	"$@" &
	qemu_pid=$!
}

# wait_for_log LOG TEXT SECONDS: waits until LOG holds TEXT or a fault,
# QEMU has ended, or SECONDS have passed; the seconds waited are in $waited.
wait_for_log() {
	waited=0
	while [ "$waited" -lt "$3" ]; do
		if faulted "$1" || grep -Fq -e "$2" "$1" \
				|| ! kill -0 "$qemu_pid" 2>/dev/null; then
			return
		fi
		sleep 1
		waited=$((waited + 1))
	done
}

# faulted LOG: whether the serial log shows a panic or a firmware exception.
faulted() {
	grep -Fq -e "X64 Exception Type" -e "!!!!" -e "*** PANIC ***" "$1"
}
