#!/bin/sh
# gdb_attach_test.sh LOADER ELF RUN_QEMU: the debugging recipe of
# CONTRIBUTING.md, unattended. RUN_QEMU boots LOADER once to read the image
# base the loader logs, then again stopped for gdb; gdb loads the symbols
# of ELF (the image before its conversion to PE) at that base, and a
# breakpoint on efi_main must be hit there, called from _start. Each step
# has its own bound; the firmware's way to efi_main under gdb gets the
# longest, as a machine busy with other QEMU tests slows it most.
set -u

loader=$1
elf=$2
run_qemu=$3
step_seconds=18
gdb_seconds=45

for tool in gdb qemu-system-x86_64; do
	if ! command -v "$tool" >/dev/null 2>&1; then
		echo "gdb_attach_test: $tool is missing" \
			"(packages gdb, qemu-system-x86)" >&2
		exit 1
	fi
done

. "$(dirname "$0")/qemu_process.sh"

fail() {
	echo "gdb_attach_test: $1" >&2
	if [ -f "$work/$2" ]; then
		echo "--- $2 (control characters shown as ^X) ---" >&2
		cat -v "$work/$2" | tail -n 40 >&2
	fi
	exit 1
}

# wait_for TEST...: runs TEST every half second, for at most step_seconds
wait_for() {
	tries=$((step_seconds * 2))
	while [ "$tries" -gt 0 ]; do
		if "$@"; then
			return 0
		fi
		sleep 0.5
		tries=$((tries - 1))
	done
	return 1
}

# run-qemu takes a build directory holding efi/loader.efi and writes its
# disk and firmware variables there
mkdir "$work/efi" && ln -s "$(realpath "$loader")" "$work/efi/loader.efi" \
	|| exit 1

base_of_log() {
	sed -n 's/.*efi: image base \(0x[0-9a-f]*\).*/\1/p' "$work/serial.log" \
		| head -n 1
}
logged_base() { [ -n "$(base_of_log)" ]; }

"$run_qemu" "$work" -- -display none < /dev/null > "$work/serial.log" 2>&1 &
qemu_pid=$!
wait_for logged_base \
	|| fail "no \"efi: image base\" line within ${step_seconds}s" serial.log
base=$(base_of_log)
stop_qemu

socket=$work/gdb.sock
"$run_qemu" "$work" -- -display none -S \
	-gdb "unix:$socket,server=on,wait=off" \
	< /dev/null > "$work/serial.log" 2>&1 &
qemu_pid=$!
socket_ready() { [ -S "$socket" ]; }
wait_for socket_ready || fail "QEMU opened no gdb socket" serial.log

timeout "$gdb_seconds" gdb -nx -batch \
	-ex "add-symbol-file $elf -o $base" \
	-ex "target remote $socket" \
	-ex "break efi_main" \
	-ex "continue" \
	-ex "backtrace 2" \
	-ex "kill" > "$work/gdb.log" 2>&1

grep -q "^Breakpoint 1, efi_main (.*start\.cpp" "$work/gdb.log" \
	|| fail "the breakpoint on efi_main at $base was not hit" gdb.log
grep -q "^#1 .* in _start () at .*start\.S" "$work/gdb.log" \
	|| fail "efi_main was not called from _start" gdb.log
echo "gdb_attach_test: efi_main hit with the image at $base"
