#!/usr/bin/env python3
"""Boots the probe kernel in QEMU (q35, TCG, OVMF) with several processors
and checks what the loader told the kernel about them and how they came
in: every processor found in the MADT was started (one that does not
arrive is left out of the count), each with a kernel stack of its own, and
each arrived in the kernel with its own index on its own stack, as the
probe kernel's report shows processor by processor. The run is bounded and
QEMU is ended by its own process id."""

import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True
from qemu_boot import (PASSED_EXIT, add_demo_disk_arguments,  # noqa: E402
                       boot, build_demo_disk, check_processors,
                       missing_tools, report_of)

MEMORY = 512


def fail(messages, log=None):
    for message in messages:
        print(f"smp_qemu_test: {message}", file=sys.stderr)
    if log is not None:
        print("--- serial log (last lines) ---", file=sys.stderr)
        for line in log.splitlines()[-60:]:
            print(line, file=sys.stderr)
    sys.exit(1)


def check(args, status, log):
    if "X64 Exception Type" in log or "*** PANIC ***" in log:
        fail(["the serial log shows a firmware exception or a panic"], log)
    found = f"smp: {args.cpus} processors, local APIC at 0xfee00000"
    if found not in log:
        fail([f"no \"{found}\" in the loader's log"], log)
    if status is None:
        fail([f"QEMU did not end within {args.wait}s"], log)
    report = report_of(log)
    if report is None:
        fail(["no report of the probe kernel on the serial line"], log)
    failures = check_processors(report, args.cpus)
    if not report["passed"] or status != PASSED_EXIT:
        failures.append(f"the probe kernel's checks failed (exit status "
            f"{status})")
    if failures:
        fail(failures, log)


def main():
    parser = argparse.ArgumentParser()
    add_demo_disk_arguments(parser)
    parser.add_argument("--cpus", type=int, required=True)
    parser.add_argument("--wait", type=int, default=120)
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        fail(missing)

    with tempfile.TemporaryDirectory(prefix="kelvo-smp.") as work:
        disk = build_demo_disk(work, args)
        status, log, seconds = boot(work, disk, MEMORY, args.cpus, args.wait)
        check(args, status, log)
    print(f"smp_qemu_test: {args.cpus} processors started and arrived, "
        f"report after {seconds:.1f}s")


if __name__ == "__main__":
    main()
