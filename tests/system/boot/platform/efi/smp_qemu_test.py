#!/usr/bin/env python3
"""Boots the probe kernel in QEMU (q35, TCG, OVMF) with several processors
and checks what the loader told the kernel about them: every processor
found in the MADT was started (one that does not arrive is left out of the
count), each with a kernel stack of its own. The probe kernel's report is
read from the serial line; the run is bounded and QEMU is ended by its own
process id."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
STACK_SIZE = 0x5000
# the probe kernel ends QEMU through the debug-exit device: (0x10 << 1) | 1
PASSED_EXIT = 33


def fail(message, log=None):
    print(f"smp_qemu_test: {message}", file=sys.stderr)
    if log is not None:
        print("--- serial log (last lines) ---", file=sys.stderr)
        for line in log.splitlines()[-60:]:
            print(line, file=sys.stderr)
    sys.exit(1)


def build_disk(args, work):
    disk = os.path.join(work, "disk.img")
    subprocess.run([args.mkdisk,
        "--define", "BUILD=" + args.build,
        "--define", "KERNEL=" + args.kernel, args.description, disk],
        check=True, stdout=subprocess.DEVNULL)
    return disk


def boot(args, work, disk):
    vars_file = os.path.join(work, "vars.fd")
    shutil.copyfile(OVMF_VARS, vars_file)
    log_file = os.path.join(work, "serial.log")
    command = ["qemu-system-x86_64", "-machine", "q35,accel=tcg",
        "-smp", str(args.cpus), "-m", "512",
        "-display", "none", "-monitor", "none", "-net", "none", "-no-reboot",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
        "-drive", f"if=pflash,format=raw,unit=1,file={vars_file}",
        "-drive", f"format=raw,file={disk}",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-serial", f"file:{log_file}"]
    qemu = subprocess.Popen(command)
    started = time.monotonic()
    try:
        status = qemu.wait(timeout=args.wait)
    except subprocess.TimeoutExpired:
        status = None
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()
    with open(log_file, "rb") as log:
        text = log.read().decode("utf-8", "replace")
    return status, time.monotonic() - started, text


def report_of(log):
    for line in log.splitlines():
        start = line.find('{"kernel_args"')
        if start >= 0:
            return json.loads(line[start:].strip())
    return None


def check(args, status, log):
    if "X64 Exception Type" in log or "*** PANIC ***" in log:
        fail("the serial log shows a firmware exception or a panic", log)
    found = f"smp: {args.cpus} processors, local APIC at 0xfee00000"
    if found not in log:
        fail(f"no \"{found}\" in the loader's log", log)
    if status is None:
        fail(f"QEMU did not end within {args.wait}s", log)
    report = report_of(log)
    if report is None:
        fail("no report of the probe kernel on the serial line", log)
    kernel_args = report["kernel_args"]
    if kernel_args["cpu_count"] != args.cpus:
        fail(f"cpu_count {kernel_args['cpu_count']}, {args.cpus} processors "
            "were there: some did not start", log)
    stacks = kernel_args["cpu_kernel_stacks"]
    if len(stacks) != args.cpus:
        fail(f"{len(stacks)} kernel stacks for {args.cpus} processors", log)
    ranges = sorted((int(stack["start"], 16), stack["size"])
        for stack in stacks)
    for start, size in ranges:
        if size != STACK_SIZE or start < 0xffffffff80000000:
            fail(f"kernel stack {start:#x}, {size} bytes", log)
    for (start, size), (next_start, _) in zip(ranges, ranges[1:]):
        if start + size > next_start:
            fail(f"kernel stacks at {start:#x} and {next_start:#x} overlap",
                log)
    if not report["passed"] or status != PASSED_EXIT:
        fail(f"the probe kernel's checks failed (exit status {status})", log)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mkdisk", required=True)
    parser.add_argument("--build", required=True,
        help="the build directory, holding efi/loader.efi")
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--cpus", type=int, required=True)
    parser.add_argument("--wait", type=int, default=120)
    args = parser.parse_args()

    for path in (OVMF_CODE, OVMF_VARS):
        if not os.path.isfile(path):
            fail(f"{path} is missing (package ovmf)")
    if shutil.which("qemu-system-x86_64") is None:
        fail("qemu-system-x86_64 is missing (package qemu-system-x86)")

    with tempfile.TemporaryDirectory(prefix="kelvo-smp.") as work:
        disk = build_disk(args, work)
        status, seconds, log = boot(args, work, disk)
        check(args, status, log)
    print(f"smp_qemu_test: {args.cpus} processors started, kernel entered "
        f"after {seconds:.1f}s")


if __name__ == "__main__":
    main()
